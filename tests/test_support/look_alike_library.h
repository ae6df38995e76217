// A library root two folders deep, W/G/P/lib, and a look-alike library outside it, W/O/P/lib,
// with links W/P.link -> W/O/P and W/G.link -> W/O, so that a test can exchange the root's parent
// (level 1) or grand-parent (level 2) with a link to the look-alike's at a moment of a command
// (renameat2 RENAME_EXCHANGE), as a local attacker would. A snapshot of a tree (every entry's
// path with its bytes or link target) shows that nothing outside was written or removed; the
// cache's relPaths show what the library's own cache lists.
#pragma once

#include <fcntl.h>
#include <stdio.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "library/data_paths.h"
#include "test_support/files.h"

namespace vedided::test_support {

class LookAlikeLibrary {
 public:
  explicit LookAlikeLibrary(const std::filesystem::path& base)
      : base_(std::filesystem::canonical(base)) {
    std::filesystem::create_directories(root() / "_data");
    std::filesystem::create_directories(outside() / "_data");
    std::filesystem::create_directory_symlink(base_ / "O" / "P", link(1));
    std::filesystem::create_directory_symlink(base_ / "O", link(2));
  }

  std::filesystem::path root() const { return base_ / "G" / "P" / "lib"; }
  std::filesystem::path outside() const { return base_ / "O" / "P" / "lib"; }
  // The folder of `level` above the root, and the link that it is exchanged with.
  std::filesystem::path folder(int level) const {
    return level == 1 ? base_ / "G" / "P" : base_ / "G";
  }
  std::filesystem::path link(int level) const {
    return level == 1 ? base_ / "P.link" : base_ / "G.link";
  }
  // Exchanges the folder of `level` with its link (a second call exchanges them back).
  bool exchange(int level) const {
    return ::renameat2(AT_FDCWD, folder(level).c_str(), AT_FDCWD, link(level).c_str(),
                       RENAME_EXCHANGE) == 0;
  }

 private:
  std::filesystem::path base_;
};

// Every entry below `dir` by its relative path: a file's bytes, "dir", or "-> target" for a link.
inline std::map<std::string, std::string> tree_snapshot(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string rel = e.path().lexically_relative(dir).string();
    if (e.is_symlink()) {
      out[rel] = "-> " + std::filesystem::read_symlink(e.path()).string();
    } else if (e.is_directory()) {
      out[rel] = "dir";
    } else {
      out[rel] = slurp(e.path());
    }
  }
  return out;
}

// The relPath of every track of `root`'s `_data/library.json`, in the file's order.
inline std::vector<std::string> cached_rel_paths(const std::filesystem::path& root) {
  std::vector<std::string> out;
  const nlohmann::json cache = nlohmann::json::parse(slurp(library::library_cache_path(root)));
  for (const auto& t : cache["tracks"]) out.push_back(t["relPath"].get<std::string>());
  return out;
}

}  // namespace vedided::test_support
