#include "library/library_folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "common/beneath.h"
#include "common/unique_fd.h"
#include "library/cache_update.h"

namespace vedided::library {

struct LibraryFolder::State {
  std::filesystem::path root;
  UniqueFd fd;
  int err = 0;
  std::string error;
};

LibraryFolder LibraryFolder::open(std::filesystem::path root, fs::FsEnv& env) {
  auto state = std::make_shared<State>();
  state->root = std::move(root);
  fs::BeneathOutcome opened = fs::open_root_folder(state->root, env);
  if (opened.ok()) {
    state->fd = std::move(opened.fd);
    return LibraryFolder(std::move(state));
  }
  state->err = opened.err != 0 ? opened.err : EIO;
  state->error = opened.error();
  // The root standing as a link now was swapped since it was resolved: what it leads to is not
  // this library.
  struct stat st {};
  if (env.stat_at(AT_FDCWD, state->root.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    state->err = ELOOP;
    state->error = fs::BeneathOutcome{UniqueFd(), 0, fs::BeneathStep::kEscape, ELOOP}.error();
  }
  return LibraryFolder(std::move(state));
}

LibraryFolder LibraryFolder::open_text(const std::filesystem::path& page_root, fs::FsEnv& env) {
  return open(resolve_cycle_root(page_root), env);
}

const std::filesystem::path& LibraryFolder::root() const { return state_->root; }
int LibraryFolder::fd() const { return state_->fd.get(); }
int LibraryFolder::err() const { return state_->err; }
const std::string& LibraryFolder::error() const { return state_->error; }

}  // namespace vedided::library
