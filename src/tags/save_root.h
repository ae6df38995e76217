// The folder a tag save stays beneath (the library root): its canonical path and, when the command
// holds it open already, its descriptor, so that the save works beneath the very folder the
// command checked and opened rather than whatever the path names by then. Plain value; the
// descriptor stays the caller's and must outlive the save.
#pragma once

#include <filesystem>
#include <utility>

namespace vedided::tags {

struct SaveRoot {
  // Only the path: the save opens it itself, following no link on the way.
  SaveRoot(std::filesystem::path root_path)  // NOLINT: implicit by design, a path is a root
      : path(std::move(root_path)) {}
  SaveRoot(std::filesystem::path root_path, int root_fd)
      : path(std::move(root_path)), fd(root_fd) {}

  std::filesystem::path path;
  int fd = -1;  // the root open (O_PATH will do), or -1
};

}  // namespace vedided::tags
