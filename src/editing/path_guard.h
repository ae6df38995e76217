// Where an editing command's file must lie: the library root from AppState, held locked while the
// command works, and a path from the page canonicalised and checked against it component by
// component. Called on the command's thread; the root lock is the one the media server takes per
// request, so its requests wait while a command holds it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "common/fs.h"
#include "common/result.h"
#include "library/track_identity.h"
#include "shell/app_state.h"

namespace vedided::editing {

inline constexpr const char* kLibraryRootNotSet = "library root not set";
inline constexpr const char* kPathNotUnderRoot = "path not under library root";
inline constexpr const char* kPathNotUtf8 = "file path contains invalid UTF-8 characters";
inline constexpr const char* kPathIsLibraryRoot = "the library root is not a track";
inline constexpr const char* kPathIsFolder = "path is a folder, not a track";

// Refuses a track path that names a folder (links followed): kPathIsLibraryRoot when it is the
// same folder as `root` (when given), else kPathIsFolder. A path that cannot be looked at passes:
// the command's own steps report it. Commands that rename, move, trash or write a track call this
// before touching anything, since such a step would act on the whole folder.
Status refuse_folder(const std::filesystem::path& path, const std::filesystem::path* root);

// A page path after the guard: canonical, valid UTF-8 text, at or below `root`; `spelled_root`
// is the root as the page spells it (records' absPath start with it).
struct GuardedPath {
  std::filesystem::path path;
  std::string text;
  std::filesystem::path root;
  std::filesystem::path spelled_root;

  library::LibraryRoot library_root() const { return {root, spelled_root}; }
};

// The root's spelling for `canonical_root`: the page's text when `given` names that folder, else
// the canonical form (a root set another way, or a poisoned spelling).
std::filesystem::path spelled_root_of(const Result<std::optional<shell::GivenLibraryRoot>>& given,
                                      const std::filesystem::path& canonical_root);

// The canonical form of a page path, or "canonicalize failed: {}" / kPathNotUtf8.
Result<std::filesystem::path> canonical_page_path(std::string_view page_path);

// Runs fn(root) with the library root locked for fn's whole run; "state poisoned" or
// kLibraryRootNotSet before fn when the root cannot be had. fn returns a Result.
template <class F>
auto with_library_root(shell::AppState& state, F&& fn)
    -> std::invoke_result_t<F, const std::filesystem::path&> {
  using R = std::invoke_result_t<F, const std::filesystem::path&>;
  auto held = state.library_root.with([&](std::optional<std::filesystem::path>& root) -> R {
    if (!root) return Error{kLibraryRootNotSet};
    return std::forward<F>(fn)(static_cast<const std::filesystem::path&>(*root));
  });
  if (!held.ok()) return std::move(held).take_error();
  return std::move(held).value();
}

// with_library_root with the root's spelling beside it: fn(const library::LibraryRoot&). The
// spelling is read before the root lock is taken, never under it.
template <class F>
auto with_spelled_library_root(shell::AppState& state, F&& fn)
    -> std::invoke_result_t<F, const library::LibraryRoot&> {
  const auto given = state.library_root_given.get();
  return with_library_root(state, [&](const std::filesystem::path& root) {
    const library::LibraryRoot spelled{root, spelled_root_of(given, root)};
    return std::forward<F>(fn)(spelled);
  });
}

// canonical_page_path, then the root lock, then the component-wise test against the root
// (fs::is_under_root: "/music2/a.mp3" is not under "/music"; kPathNotUnderRoot), then
// refuse_folder (the root itself counts as under the root), its text after `folder_prefix` (the
// command's own prefix for the step that would have met the folder); runs fn(GuardedPath) with
// the lock still held. Nothing is touched before the guard passes.
template <class F>
auto with_path_under_root(shell::AppState& state, std::string_view page_path, F&& fn,
                          std::string_view folder_prefix = "")
    -> std::invoke_result_t<F, const GuardedPath&> {
  auto canonical = canonical_page_path(page_path);
  if (!canonical.ok()) return std::move(canonical).take_error();
  const auto given = state.library_root_given.get();
  return with_library_root(
      state, [&](const std::filesystem::path& root) -> std::invoke_result_t<F, const GuardedPath&> {
        if (!fs::is_under_root(*canonical, root)) return Error{kPathNotUnderRoot};
        Status track = refuse_folder(*canonical, &root);
        if (!track) return Error{std::string(folder_prefix) + track.error()};
        GuardedPath guarded{*canonical, canonical->string(), root, spelled_root_of(given, root)};
        return std::forward<F>(fn)(static_cast<const GuardedPath&>(guarded));
      });
}

}  // namespace vedided::editing
