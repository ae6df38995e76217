/*
 * Reads, stamps, replaces and renames one file in a library's `_data`, starting lookups from a
 * held descriptor of the library folder instead of from a path. Construction leaves either
 * `root_fd_` open or `root_err_` and `root_error_` set, and the later calls answer from that
 * state, replace and rename_aside through data_folder. read and stamp resolve `relative_` in one
 * go, while replace and rename_aside open `_data` and work on the bare name inside it. replace
 * does not create `_data`, so make_data_folder has to come first in a new library.
 */
#include "library/cache_file_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/beneath.h"
#include "common/open_file.h"
#include "common/result.h"
#include "library/data_paths.h"

namespace vedided::library {
namespace {

// ENOTDIR counts as absence too: a lookup gives it when a middle part of the path is a plain file.
bool nothing_there(int err) { return err == ENOENT || err == ENOTDIR; }

// The folder parts and the last name of a root-relative path ("a/b/c.json": {a, b}, c.json).
void split_relative(const std::string& relative, std::vector<std::string>& parts,
                    std::string& name) {
  parts.clear();
  std::size_t start = 0;
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
       start = slash + 1) {
    // An empty part from a leading or doubled slash is dropped, so "a//b.json" gives {a} and
    // b.json; without a slash `parts` stays empty and the whole text is the name.
    if (slash > start) parts.push_back(relative.substr(start, slash - start));
  }
  name = relative.substr(start);
}

}  // namespace

// The temporary LibraryFolder lives until the delegated constructor returns, which is long enough
// because that constructor duplicates its descriptor.
CacheFileBeneath::CacheFileBeneath(std::filesystem::path library_root, fs::FsEnv& env)
    : CacheFileBeneath(LibraryFolder::open(std::move(library_root), env), env) {}

CacheFileBeneath::CacheFileBeneath(const LibraryFolder& folder, fs::FsEnv& env)
    : CacheFileBeneath(folder, kLibraryCacheFileName, env) {}

// `relative_` is built from the member `name_`, so `name_` has to stay declared before it in the
// class.
CacheFileBeneath::CacheFileBeneath(const LibraryFolder& folder, std::string_view name,
                                   fs::FsEnv& env)
    : env_(env),
      root_(folder.root()),
      name_(name),
      relative_(std::string(kDataDirName) + "/" + name_) {
  if (!folder.ok()) {
    root_err_ = folder.err();
    root_error_ = folder.error();
    return;
  }
  // A descriptor of its own on the same open folder (no name is looked up, so not an env call).
  root_fd_ = UniqueFd(::fcntl(folder.fd(), F_DUPFD_CLOEXEC, 0));
  if (root_fd_.get() < 0) {
    root_err_ = errno;
    root_error_ = std::strerror(root_err_);
  }
}

CacheFileBeneath::CacheFileBeneath(std::filesystem::path library_root, int root_fd, fs::FsEnv& env)
    : env_(env),
      root_(std::move(library_root)),
      name_(kLibraryCacheFileName),
      relative_(std::string(kDataDirName) + "/" + name_) {
  int copy = -1;
  // The copy belongs to this object, so the caller keeps ownership of `root_fd` and may close it
  // at any time afterwards.
  if (const int err = env_.duplicate(root_fd, copy); err != 0) {
    root_err_ = err;
    root_error_ = std::strerror(err);
    return;
  }
  root_fd_ = UniqueFd(copy);
}

Result<std::optional<fs::FileBuffer>> CacheFileBeneath::read() const {
  using None = std::optional<fs::FileBuffer>;
  if (root_fd_.get() < 0) {
    // An absent library folder reads as no file; another failure of that open, such as EACCES, is
    // reported.
    if (nothing_there(root_err_)) return None();
    return Error{root_error_};
  }
  // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  fs::BeneathOutcome found =
      fs::open_beneath(root_fd_.get(), root_, relative_,
                       O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, fs::BeneathMode::kAuto, env_);
  if (!found.ok()) {
    // Absence is accepted from the kOpen step alone; the same errno from another step stays an
    // error.
    if (found.failed == fs::BeneathStep::kOpen && nothing_there(found.err)) return None();
    return Error{found.error()};
  }
  fs::OpenOutcome file = fs::adopt_regular(found.fd.release(), env_);
  if (!file.ok()) return Error{file.error};
  Result<fs::FileBuffer> bytes = fs::read_file_buffer(std::move(file.file), env_);
  if (!bytes) return std::move(bytes).take_error();
  return None(std::move(*bytes));
}

// Every failure gives the default stamp, so a caller cannot tell an absent file from one that
// could not be looked at.
CacheFileStamp CacheFileBeneath::stamp() const {
  CacheFileStamp out;
  if (root_fd_.get() < 0) return out;
  fs::BeneathOutcome found = fs::open_beneath(root_fd_.get(), root_, relative_, O_PATH | O_CLOEXEC,
                                              fs::BeneathMode::kAuto, env_);
  struct stat st {};
  // The empty name with AT_EMPTY_PATH stats the descriptor itself, so the values belong to the
  // file just resolved even if its name is replaced meanwhile.
  if (!found.ok() || env_.stat_at(found.fd.get(), "", st, AT_EMPTY_PATH) != 0) return out;
  out = {true, st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
  return out;
}

Result<UniqueFd> CacheFileBeneath::data_folder(bool* missing) const {
  if (missing != nullptr) *missing = false;
  if (root_fd_.get() < 0) {
    if (missing != nullptr) *missing = nothing_there(root_err_);
    return Error{root_error_};
  }
  fs::BeneathOutcome data = fs::open_folder_beneath(
      root_fd_.get(), root_, {std::string(kDataDirName)}, fs::MissingFolders::kStop,
      fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env_);
  if (!data.ok()) return Error{data.error()};
  // One folder was asked for with kStop, so a count other than 1 means `_data` is not there.
  if (data.reached != 1) {
    if (missing != nullptr) *missing = true;
    return errno_error(ENOENT);
  }
  return std::move(data.fd);
}

Status CacheFileBeneath::replace(const Fill& fill) {
  Result<UniqueFd> data = data_folder();
  if (!data) return std::move(data).take_error();
  UniqueFd folder = std::move(*data);
  std::string name = name_;

  // A link at the name whose target lies inside the library: the target is rewritten in its own
  // folder, reached beneath the root again. Any other link is replaced by the file.
  struct stat st {};
  if (env_.stat_at(folder.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISLNK(st.st_mode)) {
    fs::BeneathOutcome target = fs::open_beneath(root_fd_.get(), root_, relative_,
                                                 O_PATH | O_CLOEXEC, fs::BeneathMode::kAuto, env_);
    std::string relative;
    int err = 0;
    if (target.ok() &&
        fs::relative_under_root(target.fd.get(), root_, relative, err, env_) ==
            fs::BeneathStep::kNone &&
        !relative.empty()) {
      // For a link to `store/lib.json` in the library, `parts` becomes {store} and `target_name`
      // lib.json; the temporary is then made in `store`, and the link itself survives the rename.
      std::vector<std::string> parts;
      std::string target_name;
      split_relative(relative, parts, target_name);
      fs::BeneathOutcome target_folder =
          fs::open_folder_beneath(root_fd_.get(), root_, parts, fs::MissingFolders::kStop,
                                  fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env_);
      // kStop can end early without an error, so the count is compared as well; `folder` and
      // `name` change together or not at all.
      if (target_folder.ok() && target_folder.reached == parts.size()) {
        folder = std::move(target_folder.fd);
        name = std::move(target_name);
      }
    }
  }

  Result<fs::TempFile> created = fs::TempFile::create(folder.get(), env_);
  if (!created) return std::move(created).take_error();
  fs::TempFile& file = *created;
  VEDIDED_RETURN_IF_ERROR(file.keep_attributes_at(folder.get(), name));
  fill(file);
  // `fill` returns nothing, so a failed write shows up only in the temporary's status; checking it
  // before commit keeps a partial text from replacing the file.
  if (!file.status().ok()) return file.status();
  return file.commit(folder.get(), name, fs::Naming::kReplace);
}

Status CacheFileBeneath::make_data_folder() {
  if (root_fd_.get() < 0) return Error{root_error_};
  fs::BeneathOutcome data = fs::open_folder_beneath(
      root_fd_.get(), root_, {std::string(kDataDirName)}, fs::MissingFolders::kCreate,
      fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env_);
  if (!data.ok()) return Error{data.error()};
  return ok_status();
}

Result<bool> CacheFileBeneath::rename_aside(const std::string& name) {
  bool missing = false;
  Result<UniqueFd> data = data_folder(&missing);
  if (!data) {
    if (missing) return false;
    return std::move(data).take_error();
  }
  const std::string& file = name_;
  struct stat st {};
  if (const int err = env_.stat_at(data->get(), file.c_str(), st, AT_SYMLINK_NOFOLLOW); err != 0) {
    if (nothing_there(err)) return false;
    return errno_error(err);
  }
  // The stat did not follow links, so a link to a folder passes this test and is renamed as a
  // link.
  if (S_ISDIR(st.st_mode)) return false;
  if (const int err =
          env_.rename_no_replace_at(data->get(), file.c_str(), data->get(), name.c_str());
      err != 0)
    return errno_error(err);
  return true;
}

}  // namespace vedided::library
