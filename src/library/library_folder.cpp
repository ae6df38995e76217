#include "library/library_folder.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/beneath.h"
#include "common/fs.h"
#include "common/unique_fd.h"

namespace vedided::library {

struct LibraryFolder::State {
  std::filesystem::path root;
  std::filesystem::path text;
  fs::FsEnv* env = nullptr;
  UniqueFd fd;
  int err = 0;
  std::string error;
};

namespace {

// The canonical form of a library folder that a command got as the page's text ("" is the
// working folder), or the text itself when it cannot be resolved.
std::filesystem::path resolved(const std::filesystem::path& page_root) {
  Result<fs::Path> canonical = fs::canonical_path(page_root.empty() ? "." : page_root);
  return canonical ? std::move(*canonical) : page_root;
}

// Makes `folder` and every missing folder above it, one name at a time from the top; 0 or the
// errno of the first that could not be made.
int make_folders(const std::filesystem::path& folder, fs::FsEnv& env) {
  std::filesystem::path made;
  for (const std::filesystem::path& part : folder.lexically_normal()) {
    made /= part;
    if (part.empty() || part == "." || part == ".." || part == made.root_path()) continue;
    if (const int err = env.make_dir_at(AT_FDCWD, made.c_str(), 0777); err != 0 && err != EEXIST)
      return err;
  }
  return 0;
}

}  // namespace

LibraryFolder LibraryFolder::opened(std::filesystem::path root, std::filesystem::path text,
                                    fs::FsEnv& env, int made) {
  auto state = std::make_shared<State>();
  state->root = std::move(root);
  state->text = std::move(text);
  state->env = &env;
  if (made != 0) {
    state->err = made;
    state->error = std::strerror(made);
    return LibraryFolder(std::move(state));
  }
  fs::BeneathOutcome folder = fs::open_root_folder(state->root, env);
  if (folder.ok()) {
    state->fd = std::move(folder.fd);
  } else {
    state->err = folder.err != 0 ? folder.err : EIO;
    state->error = folder.error();
  }
  return LibraryFolder(std::move(state));
}

LibraryFolder LibraryFolder::open(std::filesystem::path root, fs::FsEnv& env) {
  std::filesystem::path text = root;
  return opened(std::move(root), std::move(text), env, 0);
}

LibraryFolder LibraryFolder::open_text(std::filesystem::path page_root, fs::FsEnv& env) {
  std::filesystem::path root = resolved(page_root);
  return opened(std::move(root), std::move(page_root), env, 0);
}

LibraryFolder LibraryFolder::make_text(std::filesystem::path page_root, fs::FsEnv& env) {
  const int made = make_folders(page_root.empty() ? "." : page_root, env);
  std::filesystem::path root = resolved(page_root);
  return opened(std::move(root), std::move(page_root), env, made);
}

const std::filesystem::path& LibraryFolder::root() const { return state_->root; }
const std::filesystem::path& LibraryFolder::text() const { return state_->text; }
fs::FsEnv& LibraryFolder::env() const { return *state_->env; }
int LibraryFolder::fd() const { return state_->fd.get(); }
int LibraryFolder::err() const { return state_->err; }
const std::string& LibraryFolder::error() const { return state_->error; }
bool LibraryFolder::missing() const { return state_->err == ENOENT || state_->err == ENOTDIR; }

}  // namespace vedided::library
