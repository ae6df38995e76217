/*
 * Splits a file's path at the library root and builds relPath, absPath and track id from what
 * follows. Both path functions start from the same component walk, so they agree on whether a file
 * lies under the root. The id is a digest of the relPath text alone, so changing how that text is
 * joined changes the ids.
 */
#include "library/track_identity.h"

#include <optional>

#include "common/digest.h"
#include "common/text.h"

namespace vedided::library {

namespace {

// Where the rest of `path` after `root` begins, or nothing when the path does not lie under it.
std::optional<std::filesystem::path::iterator> rest_after_root(const std::filesystem::path& root,
                                                               const std::filesystem::path& path) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r) {
    if (r->empty()) continue;  // a trailing separator on the root
    while (p != path.end() && p->empty()) ++p;
    // Whole components are compared, so /music/ab does not lie under /music/a. A path equal to the
    // root passes and leaves an empty rest.
    if (p == path.end() || *p != *r) return std::nullopt;
    ++p;
  }
  // Points into the caller's `path`, which must outlive it.
  return p;
}

}  // namespace

std::string path_relative_to_root(const std::filesystem::path& root,
                                  const std::filesystem::path& path) {
  std::optional<std::filesystem::path::iterator> rest = rest_after_root(root, path);
  if (!rest) return text::lossy_utf8(path.string());
  auto p = *rest;
  std::string out;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    if (!out.empty()) out += '/';
    out += p->string();
  }
  return text::lossy_utf8(out);
}

RecordPath record_path(const LibraryRoot& root, const std::filesystem::path& file) {
  std::optional<std::filesystem::path::iterator> rest = rest_after_root(root.canonical, file);
  if (!rest) {
    std::string text = text::lossy_utf8(file.string());
    return {text, text};
  }
  std::filesystem::path spelled = root.spelled;
  // With canonical /mnt/a, spelled /home/a and file /mnt/a/x/y.mp3, the absPath is /home/a/x/y.mp3
  // and the relPath x/y.mp3.
  for (auto p = *rest; p != file.end(); ++p) {
    if (!p->empty()) spelled /= *p;
  }
  return {path_relative_to_root(root.canonical, file), text::lossy_utf8(spelled.string())};
}

std::string track_id_from_rel_path(std::string_view rel_path) { return md5_hex(rel_path); }

}  // namespace vedided::library
