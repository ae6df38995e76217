#include "common/fs.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>

#include "common/clock.h"

namespace vedided::fs {
namespace {

Error errno_error(int err) { return Error{std::strerror(err)}; }

// A random suffix so that concurrent writers of one file never share a temporary name.
std::string temp_suffix() {
  static std::atomic<unsigned> counter{0};
  thread_local std::mt19937_64 rng{std::random_device{}()};
  return ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" +
         std::to_string(rng() & 0xffffff);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it and the pages fault in later
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t round_up(std::size_t n, std::size_t to) { return (n + to - 1) / to * to; }

// A fresh private mapping of `length` bytes (a multiple of the page size), aligned to the huge page
// size when it spans one or more, so that the kernel can back it with huge pages.
void* map_buffer(std::size_t length) {
  if (length < kHugePage) {
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
  }
  const std::size_t span = length + kHugePage;
  void* raw = ::mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const auto start = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t aligned = round_up(start, kHugePage);
  if (aligned > start) ::munmap(raw, aligned - start);
  const std::uintptr_t end = aligned + length;
  if (start + span > end) ::munmap(reinterpret_cast<void*>(end), start + span - end);
  void* p = reinterpret_cast<void*>(aligned);
  // Advice only: without it (or without huge pages) the memory works the same, just slower.
  (void)::madvise(p, length, MADV_HUGEPAGE);
  return p;
}

Status write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return ok_status();
}

}  // namespace

Result<Path> canonical_path(const Path& path) {
  std::error_code ec;
  Path p = std::filesystem::canonical(path, ec);
  if (ec) return Error{ec.message()};
  return p;
}

bool is_under_root(const Path& path, const Path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator on the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

Result<std::string> read_file(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  // Read straight into a buffer sized from the file; grow only if the file grew meanwhile.
  struct stat st {};
  size_t capacity = (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<size_t>(st.st_size) : 0;
  std::string data(capacity + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == data.size()) data.resize(data.size() * 2 + 65536);
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      return errno_error(err);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  ::close(fd);
  data.resize(used);
  return data;
}

FileBuffer::~FileBuffer() { release(); }

FileBuffer::FileBuffer(FileBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)),
      mapped_(std::exchange(other.mapped_, 0)) {}

FileBuffer& FileBuffer::operator=(FileBuffer&& other) noexcept {
  if (this != &other) {
    release();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    capacity_ = std::exchange(other.capacity_, 0);
    mapped_ = std::exchange(other.mapped_, 0);
  }
  return *this;
}

void FileBuffer::release() {
  if (mapped_ > 0) ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = capacity_ = mapped_ = 0;
}

bool FileBuffer::reserve(std::size_t capacity) {
  if (data_ != nullptr && capacity <= capacity_) return true;
  static const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t length = round_up(capacity + 1, page);
  auto* p = static_cast<char*>(map_buffer(length));
  if (p == nullptr) return false;
  // Fault the whole buffer in with one call rather than page by page as it fills.
  (void)::madvise(p, length, MADV_POPULATE_WRITE);
  if (size_ > 0) std::memcpy(p, data_, size_);
  const std::size_t size = size_;
  release();
  data_ = p;
  size_ = size;
  capacity_ = length - 1;
  mapped_ = length;
  return true;
}

Result<FileBuffer> read_file_buffer(const Path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno_error(errno);
  struct stat st {};
  const std::size_t expected =
      (::fstat(fd, &st) == 0 && st.st_size > 0) ? static_cast<std::size_t>(st.st_size) : 0;
  FileBuffer buf;
  int err = 0;
  if (!buf.reserve(expected)) err = ENOMEM;
  char probe[16384];
  while (err == 0) {
    // Once the buffer is full, a small probe tells the end of the file from a file that grew.
    const bool full = buf.size_ == buf.capacity_;
    char* dst = full ? probe : buf.data_ + buf.size_;
    const std::size_t room = full ? sizeof probe : buf.capacity_ - buf.size_;
    const ssize_t n = ::read(fd, dst, room);
    if (n < 0) {
      if (errno != EINTR) err = errno;
      continue;
    }
    if (n == 0) break;
    const auto got = static_cast<std::size_t>(n);
    if (full) {
      if (!buf.reserve(buf.capacity_ * 2 + got)) {
        err = ENOMEM;
        break;
      }
      std::memcpy(buf.data_ + buf.size_, probe, got);
    }
    buf.size_ += got;
  }
  ::close(fd);
  if (err != 0) return errno_error(err);
  buf.data_[buf.size_] = '\0';
  return buf;
}

AtomicFileWriter::AtomicFileWriter(Path path) : path_(std::move(path)) {
  tmp_ = path_;
  tmp_ += temp_suffix();
  fd_ = ::open(tmp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd_ < 0) {
    status_ = errno_error(errno);
    tmp_.clear();  // nothing was created
  }
}

AtomicFileWriter::~AtomicFileWriter() { discard(); }

void AtomicFileWriter::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
  tmp_.clear();
}

void AtomicFileWriter::fail(int err) {
  if (status_.ok()) status_ = errno_error(err);
  discard();
}

void AtomicFileWriter::write(std::string_view bytes) {
  if (!status_.ok() || bytes.empty()) return;
  Status written = write_all(fd_, bytes);
  if (!written.ok()) {
    status_ = std::move(written);
    discard();
  }
}

Status AtomicFileWriter::commit() {
  if (!status_.ok()) return status_;
  if (fd_ < 0) return Error{"already committed"};
  if (::fsync(fd_) != 0) {
    fail(errno);
    return status_;
  }
  const int fd = std::exchange(fd_, -1);
  if (::close(fd) != 0) {
    fail(errno);
    return status_;
  }
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) {
    fail(errno);
    return status_;
  }
  tmp_.clear();  // the temporary name now belongs to the target
  // Make the rename itself durable.
  Path dir = path_.parent_path().empty() ? Path(".") : path_.parent_path();
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return ok_status();
}

Status atomic_write_file(const Path& path, std::string_view bytes) {
  AtomicFileWriter file(path);
  file.write(bytes);
  return file.commit();
}

Status rename_no_replace(const Path& from, const Path& to) {
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return ok_status();
  }
  int err = errno;
  if (err != EINVAL && err != ENOSYS) return errno_error(err);
  // The file system lacks RENAME_NOREPLACE: a hard link fails when the target exists.
  if (::link(from.c_str(), to.c_str()) != 0) {
    err = errno;
    if (err != EPERM && err != EXDEV) return errno_error(err);
    // No hard links either (some FUSE or FAT mounts): check, then rename.
    struct stat st {};
    if (::lstat(to.c_str(), &st) == 0) return errno_error(EEXIST);
    if (::rename(from.c_str(), to.c_str()) != 0) return errno_error(errno);
    return ok_status();
  }
  if (::unlink(from.c_str()) != 0) {
    err = errno;
    ::unlink(to.c_str());
    return errno_error(err);
  }
  return ok_status();
}

Result<Path> set_aside_unreadable(const Path& path) {
  const std::string base = path.string() + ".unreadable-" + std::to_string(now_millis());
  Path target = base;
  Status moved = rename_no_replace(path, target);
  for (int n = 1; !moved && n < 10; ++n) {
    target = base + "-" + std::to_string(n);
    moved = rename_no_replace(path, target);
  }
  if (!moved) return std::move(moved).take_error();
  return target;
}

}  // namespace vedided::fs
