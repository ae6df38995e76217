#include "wifi_transfer/staged_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

namespace vedided::wifi {
namespace {

constexpr std::string_view kStagedPrefix = ".vedided-staged-";
// Earlier releases named their partial pulls so; swept the same way.
constexpr std::string_view kOldDownloadPrefix = ".vedided-download-";

std::string errno_text() { return std::strerror(errno); }

std::string fresh_name() {
  static std::atomic<unsigned> counter{0};
  return std::string(kStagedPrefix) + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1));
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The writer's process id of a staged name, when the name is one of ours.
std::optional<pid_t> writer_of(std::string_view name) {
  for (std::string_view prefix : {kStagedPrefix, kOldDownloadPrefix}) {
    if (!name.starts_with(prefix)) continue;
    name.remove_prefix(prefix.size());
    pid_t pid = 0;
    const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (ec != std::errc() || end == name.data() || end == name.data() + name.size() || *end != '-')
      return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

// Removes the staged files of `folder` whose writer is gone. Run only on the rare roads that name
// files in a folder (no unnamed files, or a name already taken), so a pull stays one link.
void sweep_stale(int folder) {
  DIR* dir = ::fdopendir(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (dir == nullptr) return;
  const pid_t self = ::getpid();
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<pid_t> writer = writer_of(entry->d_name);
    if (!writer || *writer <= 0 || *writer == self) continue;
    if (::kill(*writer, 0) == 0 || errno != ESRCH) continue;  // still running, or not ours to ask
    (void)::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

Result<StagedFile> StagedFile::create(int folder) {
  UniqueFd anonymous(::openat(folder, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0644));
  if (anonymous.get() >= 0) return StagedFile(std::move(anonymous), UniqueFd(), {});
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Error{errno_text()};
  sweep_stale(folder);
  UniqueFd own_folder(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
  if (own_folder.get() < 0) return Error{errno_text()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = fresh_name();
    UniqueFd fd(
        ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (fd.get() >= 0) return StagedFile(std::move(fd), std::move(own_folder), std::move(name));
    if (errno != EEXIST) return Error{errno_text()};
  }
  return Error{std::strerror(EEXIST)};
}

StagedFile::~StagedFile() {
  if (!named_.empty() && named_folder_.get() >= 0)
    (void)::unlinkat(named_folder_.get(), named_.c_str(), 0);
}

bool StagedFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_.get(), data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      error_ = errno_text();
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::filesystem::path StagedFile::read_path() const { return fd_path(fd_.get()); }

Status StagedFile::commit(int folder, const std::string& name) {
  if (::fsync(fd_.get()) != 0) return Error{errno_text()};
  if (named_.empty()) {
    // Linked straight to its name when nothing stands there: linkat never replaces or follows.
    if (::linkat(AT_FDCWD, fd_path(fd_.get()).c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) ==
        0) {
      (void)::fsync(folder);
      return ok_status();
    }
    if (errno != EEXIST) return Error{errno_text()};
    // Something is there: a short name of our own first, then one rename over it.
    sweep_stale(folder);
    UniqueFd own_folder(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (own_folder.get() < 0) return Error{errno_text()};
    for (int attempt = 0; named_.empty(); ++attempt) {
      std::string temp = fresh_name();
      if (::linkat(AT_FDCWD, fd_path(fd_.get()).c_str(), folder, temp.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        named_ = std::move(temp);
        named_folder_ = std::move(own_folder);
      } else if (errno != EEXIST || attempt >= 100) {
        return Error{errno_text()};
      }
    }
  }
  if (::renameat(named_folder_.get(), named_.c_str(), folder, name.c_str()) != 0)
    return Error{errno_text()};
  named_.clear();
  // The new name is made lasting with its folder.
  (void)::fsync(folder);
  return ok_status();
}

}  // namespace vedided::wifi
