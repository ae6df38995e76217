#include "wifi_transfer/staged_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <utility>

namespace vedided::wifi {
namespace {

namespace stdfs = std::filesystem;

std::string errno_text() { return std::strerror(errno); }

// A hidden name in `folder` that this process has not used yet.
stdfs::path fresh_name(const stdfs::path& folder, std::string_view tag) {
  static std::atomic<unsigned> counter{0};
  return folder / (".vedided-" + std::string(tag) + "-" + std::to_string(::getpid()) + "-" +
                   std::to_string(counter.fetch_add(1)));
}

std::string fd_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

}  // namespace

Result<StagedFile> StagedFile::create(const stdfs::path& folder) {
  const int anonymous = ::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0644);
  if (anonymous >= 0) return StagedFile(anonymous, {});
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return Error{errno_text()};
  for (int attempt = 0; attempt < 100; ++attempt) {
    stdfs::path name = fresh_name(folder, "staged");
    const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) return StagedFile(fd, std::move(name));
    if (errno != EEXIST) return Error{errno_text()};
  }
  return Error{std::strerror(EEXIST)};
}

StagedFile::StagedFile(StagedFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      named_(std::move(other.named_)),
      error_(std::move(other.error_)) {
  other.named_.clear();
}

StagedFile::~StagedFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!named_.empty()) ::unlink(named_.c_str());
}

bool StagedFile::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd_, data, size);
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

stdfs::path StagedFile::read_path() const { return named_.empty() ? stdfs::path(fd_path(fd_)) : named_; }

Status StagedFile::commit(const stdfs::path& target) {
  if (::fsync(fd_) != 0) return Error{errno_text()};
  stdfs::path source = named_;
  if (source.empty()) {
    // The anonymous file gets a hidden name beside the target first: linkat cannot replace.
    for (int attempt = 0; source.empty(); ++attempt) {
      stdfs::path name = fresh_name(target.parent_path(), "download");
      if (::linkat(AT_FDCWD, fd_path(fd_).c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) ==
          0) {
        source = std::move(name);
      } else if (errno != EEXIST || attempt >= 100) {
        return Error{errno_text()};
      }
    }
  }
  if (::rename(source.c_str(), target.c_str()) != 0) {
    const std::string cause = errno_text();
    if (named_.empty()) ::unlink(source.c_str());
    return Error{cause};
  }
  named_.clear();
  // The new name is made lasting with its folder.
  const int dir = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return ok_status();
}

}  // namespace vedided::wifi
