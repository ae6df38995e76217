// A library folder opened once for one command: its canonical path, the text the command named it
// by, an O_PATH descriptor opened by fs::open_root_folder (no link followed on its way) and the
// file-system environment the command runs on. A command opens it at its start and hands it to
// every later step (the cache cycles, the stores of `_data`, its files), each of which works
// beneath the descriptor and through that environment: a root, or a folder above it, swapped for a
// link while the command runs leads none of them to another folder, and a test's environment
// reaches every step. A cheap handle (copies share the descriptor, closed with the last copy); any
// thread. The environment must outlive every copy.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include "common/fs_env.h"

namespace vedided::library {

class LibraryFolder {
 public:
  // Opens the canonical `root` now. A failure is kept and answered by fd(), err() and error().
  static LibraryFolder open(std::filesystem::path root, fs::FsEnv& env);
  // The library folder that a page's text names ("" for the working folder), resolved once to its
  // canonical form (the text itself when it cannot be) and opened.
  static LibraryFolder open_text(std::filesystem::path page_root, fs::FsEnv& env);
  // The same for the writers that create the library folder: the folder and every missing folder
  // above it are made first (existing ones are no failure); a failure to make one is kept as the
  // open's failure.
  static LibraryFolder make_text(std::filesystem::path page_root, fs::FsEnv& env);

  // The canonical path.
  const std::filesystem::path& root() const;
  // The folder as the command named it: the page's text, or the canonical path. Messages and
  // diagnostics name the library's files by it.
  const std::filesystem::path& text() const;
  fs::FsEnv& env() const;
  // The descriptor, or -1 when the open failed.
  int fd() const;
  bool ok() const { return fd() >= 0; }
  // The failure's errno (ENOENT or ENOTDIR when no folder stands there, ELOOP when a link stands
  // on its way now) and its text (fs::kOutsideRoot for a link); 0 and "" when open.
  int err() const;
  const std::string& error() const;
  // No folder stands at the root: readers take it as a library without files.
  bool missing() const;

 private:
  struct State;
  explicit LibraryFolder(std::shared_ptr<const State> state) : state_(std::move(state)) {}
  // Opens `root`, named `text`; `made` is the errno of a failure to make it first (0: none).
  static LibraryFolder opened(std::filesystem::path root, std::filesystem::path text,
                              fs::FsEnv& env, int made);
  std::shared_ptr<const State> state_;
};

}  // namespace vedided::library
