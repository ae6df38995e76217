/*
 * Reaches one named file of a library's `_data` beneath the descriptor that a LibraryFolder holds,
 * and reads, stats, replaces or sets it aside. read and status share open(), which turns absence
 * into an empty optional and keeps a way out of the library an error; read_text builds on read,
 * and stamp on status. replace and set_aside open the data folder first and work on the name
 * inside it. replace fails with ENOENT without that folder, so make_data_folder has to precede it
 * in a new library.
 */
#include "library/data_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "common/beneath.h"
#include "common/clock.h"
#include "common/open_file.h"
#include "common/text.h"
#include "library/data_paths.h"

namespace vedided::library {
namespace {

// ENOTDIR is what a lookup gives when a middle part of the path is not a folder, so it means
// absence as well.
bool nothing_there(int err) { return err == ENOENT || err == ENOTDIR; }

// The number travels with the text so that callers can still test the cause through
// error_number().
Error folder_failure(const LibraryFolder& folder) { return Error{folder.error(), folder.err()}; }

// A failure beneath the library folder: a way out of it is the data folder's refusal.
Error beneath_failure(const fs::BeneathOutcome& outcome) {
  // EXDEV marks this refusal, and data_folder_inside looks for exactly that number; changing it
  // here alone would turn the refusal into "no file".
  if (outcome.failed == fs::BeneathStep::kEscape) return Error{kDataOutsideLibrary, EXDEV};
  return Error{outcome.error(), outcome.err};
}

// The folder parts and the last name of a root-relative path ("a/b/c.json": {a, b}, c.json).
void split_relative(const std::string& relative, std::vector<std::string>& parts,
                    std::string& name) {
  parts.clear();
  std::size_t start = 0;
  for (std::size_t slash; (slash = relative.find('/', start)) != std::string::npos;
       start = slash + 1) {
    // Empty parts are skipped: "a//b.json" gives {a} and b.json, and a bare "b.json" gives no
    // parts, which means the library folder itself.
    if (slash > start) parts.push_back(relative.substr(start, slash - start));
  }
  name = relative.substr(start);
}

}  // namespace

// Three outcomes: a descriptor, an empty optional when the library folder or `_data` is absent, or
// an error. Callers must look at both layers before using the descriptor.
Result<std::optional<UniqueFd>> open_data_folder(const LibraryFolder& folder) {
  using None = std::optional<UniqueFd>;
  if (!folder.ok()) {
    if (folder.missing()) return None();
    return folder_failure(folder);
  }
  fs::BeneathOutcome data = fs::open_folder_beneath(
      folder.fd(), folder.root(), {std::string(kDataDirName)}, fs::MissingFolders::kStop,
      fs::FolderAccess::kPath, fs::BeneathMode::kAuto, folder.env());
  if (!data.ok()) return beneath_failure(data);
  // One part was requested with kStop, so reaching fewer than one means the folder is missing.
  if (data.reached != 1) return None();
  return None(std::move(data.fd));
}

namespace {

// No file stands at a name of `_data`: that answers "no file" only where `_data` itself does not
// lead out of the library (the other library may simply lack the file).
Status data_folder_inside(const LibraryFolder& folder) {
  Result<std::optional<UniqueFd>> data = open_data_folder(folder);
  // Other errors are dropped on purpose of the check: the caller already has an absent file to
  // report, and just the way out overrides that answer.
  if (!data && data.error_number() == EXDEV) return std::move(data).take_error();
  return ok_status();
}

}  // namespace

DataFile::DataFile(LibraryFolder folder, std::string_view name)
    : folder_(std::move(folder)),
      name_(name),
      relative_(std::string(kDataDirName) + "/" + name_),
      max_bytes_(store_size_limit(name_)) {}

// Built from the folder's text and not used for any file access here; the other methods go through
// the descriptor.
std::filesystem::path DataFile::path() const { return data_dir_path(folder_.text()) / name_; }

Result<std::optional<UniqueFd>> DataFile::open(int flags) const {
  using None = std::optional<UniqueFd>;
  if (!folder_.ok()) {
    if (folder_.missing()) return None();
    return folder_failure(folder_);
  }
  fs::BeneathOutcome found = fs::open_beneath(folder_.fd(), folder_.root(), relative_, flags,
                                              fs::BeneathMode::kAuto, folder_.env());
  if (!found.ok()) {
    // Only a failed final open counts as absence, and only after `_data` is checked: a `_data`
    // linked out of the library must give the refusal even when the file is lacking there.
    if (found.failed == fs::BeneathStep::kOpen && nothing_there(found.err)) {
      VEDIDED_RETURN_IF_ERROR(data_folder_inside(folder_));
      return None();
    }
    return beneath_failure(found);
  }
  return None(std::move(found.fd));
}

Result<std::optional<fs::FileBuffer>> DataFile::read() const {
  using None = std::optional<fs::FileBuffer>;
  // O_NONBLOCK lets the open return at once on a FIFO without a writer, before adopt_regular gets
  // the descriptor.
  Result<std::optional<UniqueFd>> found = open(O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (!found) return std::move(found).take_error();
  if (!found->has_value()) return None();
  fs::FsEnv& env = folder_.env();
  fs::OpenOutcome file = fs::adopt_regular((*found)->release(), env);
  if (!file.ok()) return Error{file.error};
  // `max_bytes_` was chosen from the file's name at construction and bounds this read.
  Result<fs::FileBuffer> bytes = fs::read_file_buffer(std::move(file.file), env, max_bytes_);
  if (!bytes) return std::move(bytes).take_error();
  return None(std::move(*bytes));
}

Result<std::optional<fs::FileBuffer>> DataFile::read_text() const {
  Result<std::optional<fs::FileBuffer>> bytes = read();
  // An absent file skips the check and comes back as an empty optional; a failed read passes
  // through unchanged.
  if (bytes && bytes->has_value() && !text::is_valid_utf8((*bytes)->view())) {
    return Error{kNotUtf8};
  }
  return bytes;
}

Result<std::optional<struct stat>> DataFile::status() const {
  using None = std::optional<struct stat>;
  Result<std::optional<UniqueFd>> found = open(O_PATH | O_CLOEXEC);
  if (!found) return std::move(found).take_error();
  if (!found->has_value()) return None();
  struct stat st {};
  // With AT_EMPTY_PATH the opened descriptor is what gets looked at, so a rename between open and
  // stat cannot mix two files.
  if (const int err = folder_.env().stat_at((*found)->get(), "", st, AT_EMPTY_PATH); err != 0) {
    return errno_error(err);
  }
  return None(st);
}

DataFileStamp DataFile::stamp() const {
  Result<std::optional<struct stat>> st = status();
  // Errors and absence both collapse into the default stamp; status() is the call that tells them
  // apart.
  if (!st || !st->has_value()) return {};
  const struct stat& s = **st;
  return {true, s.st_dev, s.st_ino, s.st_size, s.st_mtim.tv_sec, s.st_mtim.tv_nsec};
}

Status DataFile::replace(const Fill& fill) {
  Result<std::optional<UniqueFd>> data = open_data_folder(folder_);
  if (!data) return std::move(data).take_error();
  if (!data->has_value()) return errno_error(ENOENT);
  fs::FsEnv& env = folder_.env();
  UniqueFd place = std::move(**data);
  std::string name = name_;

  // A link at the name: its target is rewritten in its own folder, reached beneath the root again,
  // when it lies inside the library; a link out of it is refused; one that leads nowhere is
  // replaced by the file.
  struct stat st {};
  if (env.stat_at(place.get(), name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
    fs::BeneathOutcome target = fs::open_beneath(folder_.fd(), folder_.root(), relative_,
                                                 O_PATH | O_CLOEXEC, fs::BeneathMode::kAuto, env);
    // This return comes before the temporary is created, so a link that leads out of the library
    // stays as it was.
    if (target.failed == fs::BeneathStep::kEscape) return beneath_failure(target);
    std::string relative;
    int err = 0;
    if (target.ok() &&
        fs::relative_under_root(target.fd.get(), folder_.root(), relative, err, env) ==
            fs::BeneathStep::kNone &&
        !relative.empty()) {
      // If `_data/library.json` links to `store/lib.json` in the library, `parts` is {store} and
      // the name lib.json. The temporary then goes into `store`, so the final rename stays within
      // one folder and the link remains.
      std::vector<std::string> parts;
      std::string target_name;
      split_relative(relative, parts, target_name);
      fs::BeneathOutcome target_folder =
          fs::open_folder_beneath(folder_.fd(), folder_.root(), parts, fs::MissingFolders::kStop,
                                  fs::FolderAccess::kPath, fs::BeneathMode::kAuto, env);
      if (!target_folder.ok()) return beneath_failure(target_folder);
      // Without an error kStop may still stop short; then `place` and `name` keep their first
      // values and the link itself is replaced.
      if (target_folder.reached == parts.size()) {
        place = std::move(target_folder.fd);
        name = std::move(target_name);
      }
    }
  }

  Result<fs::TempFile> created = fs::TempFile::create(place.get(), env);
  if (!created) return std::move(created).take_error();
  fs::TempFile& file = *created;
  // Takes the attributes from the entry at the final name, so it has to run before commit replaces
  // that entry, and with the `place` and `name` settled above.
  VEDIDED_RETURN_IF_ERROR(file.keep_attributes_at(place.get(), name));
  fill(file);
  // The callback has no result of its own; a write failure is held in the temporary, and returning
  // here leaves the old file in place.
  if (!file.status().ok()) return file.status();
  return file.commit(place.get(), name, fs::Naming::kReplace);
}

Status DataFile::make_data_folder() {
  if (!folder_.ok()) return folder_failure(folder_);
  fs::BeneathOutcome data = fs::open_folder_beneath(
      folder_.fd(), folder_.root(), {std::string(kDataDirName)}, fs::MissingFolders::kCreate,
      fs::FolderAccess::kPath, fs::BeneathMode::kAuto, folder_.env());
  if (!data.ok()) return beneath_failure(data);
  return ok_status();
}

Result<std::optional<std::string>> DataFile::set_aside() {
  using None = std::optional<std::string>;
  Result<std::optional<UniqueFd>> data = open_data_folder(folder_);
  if (!data) return std::move(data).take_error();
  if (!data->has_value()) return None();
  fs::FsEnv& env = folder_.env();
  const int dir = (*data)->get();
  struct stat st {};
  if (const int err = env.stat_at(dir, name_.c_str(), st, AT_SYMLINK_NOFOLLOW); err != 0) {
    if (nothing_there(err)) return None();
    return errno_error(err);
  }
  // A link is not followed by the stat, so a link to a folder is still moved.
  if (S_ISDIR(st.st_mode)) return None();
  const std::string base = name_ + ".unreadable-" + std::to_string(now_millis());
  std::string aside = base;
  // At most ten names are tried: for time 1700 they are "library.json.unreadable-1700", then the
  // same with "-1" to "-9". The no-replace rename settles whether a name is free, with no gap
  // between test and move; the tenth EEXIST, or any other error at once, is returned.
  for (int n = 1;; ++n) {
    const int err = env.rename_no_replace_at(dir, name_.c_str(), dir, aside.c_str());
    if (err == 0) return None(std::move(aside));
    if (err != EEXIST || n == 10) return errno_error(err);
    aside = base + "-" + std::to_string(n);
  }
}

}  // namespace vedided::library
