#include "common/fs.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

#include "common/open_file.h"

namespace vedided::fs {
namespace {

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

Result<std::string> read_file(const Path& path, std::size_t max_bytes) {
  Result<OpenFile> file = open_regular(path);
  if (!file.ok()) return std::move(file).take_error();
  const int fd = file->fd();
  if (file->size() > max_bytes) return errno_error(EFBIG);
  // Read straight into a buffer sized from the file; grow only if the file grew meanwhile.
  std::string data(static_cast<size_t>(file->size()) + 1, '\0');
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (used > max_bytes) return errno_error(EFBIG);
      data.resize(data.size() * 2 + 65536);
    }
    ssize_t n = ::read(fd, data.data() + used, data.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno_error(errno);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > max_bytes) return errno_error(EFBIG);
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

Result<FileBuffer> read_file_buffer(const Path& path, std::size_t max_bytes) {
  Result<OpenFile> file = open_regular(path);
  if (!file.ok()) return std::move(file).take_error();
  return read_file_buffer(std::move(*file), system_env(), max_bytes);
}

Result<FileBuffer> read_file_buffer(OpenFile file, FsEnv& env, std::size_t max_bytes) {
  if (file.size() > max_bytes) return errno_error(EFBIG);  // closed with `file`
  const std::size_t expected = static_cast<std::size_t>(file.size());
  const int fd = file.release();
  FileBuffer buf;
  int err = 0;
  if (!buf.reserve(expected)) err = ENOMEM;
  char probe[16384];
  off_t offset = 0;
  while (err == 0) {
    // Once the buffer is full, a small probe tells the end of the file from a file that grew.
    const bool full = buf.size_ == buf.capacity_;
    char* dst = full ? probe : buf.data_ + buf.size_;
    const std::size_t room = full ? sizeof probe : buf.capacity_ - buf.size_;
    std::size_t got = 0;
    if ((err = env.read_at(fd, dst, room, offset, got)) != 0 || got == 0) break;
    if (got > max_bytes - buf.size_) {
      err = EFBIG;
      break;
    }
    if (full) {
      if (!buf.reserve(buf.capacity_ * 2 + got)) {
        err = ENOMEM;
        break;
      }
      std::memcpy(buf.data_ + buf.size_, probe, got);
    }
    buf.size_ += got;
    offset += static_cast<off_t>(got);
  }
  ::close(fd);
  if (err != 0) return errno_error(err);
  buf.data_[buf.size_] = '\0';
  return buf;
}

}  // namespace vedided::fs
