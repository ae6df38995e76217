// A library folder opened once for one command: its canonical path and an O_PATH descriptor
// opened with no link followed on the way (fs::open_root_folder). A command opens it at its start
// and hands it to every later step (cache cycles, the tag state, its files), each of which works
// beneath the descriptor: a root, or a folder above it, swapped for a link while the command runs
// leads none of them to another folder. A cheap handle (copies share the descriptor, closed with
// the last copy); any thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/fs_env.h"

namespace vedided::library {

class LibraryFolder {
 public:
  // Opens the canonical `root` now. A failure is kept and answered by fd(), err() and error().
  static LibraryFolder open(std::filesystem::path root, fs::FsEnv& env = fs::system_env());
  // The library folder that a page's text names, resolved once (resolve_cycle_root) and opened.
  static LibraryFolder open_text(const std::filesystem::path& page_root,
                                 fs::FsEnv& env = fs::system_env());

  const std::filesystem::path& root() const;
  // The descriptor, or -1 when the open failed.
  int fd() const;
  bool ok() const { return fd() >= 0; }
  // The failure's errno (ENOENT/ENOTDIR when nothing stands there, ELOOP when a link stands at
  // the root now) and its text ("path leads outside the root folder" for a link); 0 and "" when
  // open.
  int err() const;
  const std::string& error() const;

 private:
  struct State;
  explicit LibraryFolder(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  std::shared_ptr<const State> state_;
};

}  // namespace vedided::library
