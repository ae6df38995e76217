#include "scan/quick_hash.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/digest.h"
#include "common/open_file.h"

namespace vedided::scan {
namespace {

// Fills `size` bytes, retrying interrupted and short reads. Empty on success, else the cause.
std::string read_exactly(int fd, char* buffer, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::strerror(errno);
    }
    if (n == 0) return "failed to fill whole buffer";
    done += static_cast<std::size_t>(n);
  }
  return {};
}

char* window_buffer() {
  // One window per thread, reused: the hash runs on many files in a row.
  thread_local std::unique_ptr<char[]> buffer(new char[kQuickHashWindow]);
  return buffer.get();
}

// A digest already fed with the length, as both forms of the hash begin.
Digest start_digest(std::uint64_t length) {
  unsigned char length_le[8];
  for (int i = 0; i < 8; ++i) length_le[i] = static_cast<unsigned char>(length >> (8 * i));
  Digest digest(Digest::Kind::kSha256);
  digest.update(length_le, sizeof length_le);
  return digest;
}

// The hash of the `length` bytes of `fd` read from where its offset stands (its start).
Result<std::string> hash_from_start(int fd, std::uint64_t length);

}  // namespace

std::string quick_hash_bytes(std::string_view bytes) {
  Digest digest = start_digest(bytes.size());
  digest.update(bytes.substr(0, kQuickHashWindow));
  if (bytes.size() > kQuickHashWindow) digest.update(bytes.substr(bytes.size() - kQuickHashWindow));
  return digest.hex_digest();
}

Result<std::string> quick_file_hash(const std::filesystem::path& path) {
  // Regular files only, opened without blocking: a FIFO swapped in never hangs the caller.
  fs::OpenOutcome opened = fs::open_regular_file(path);
  if (opened.failed == fs::OpenStep::kMetadata) return Error{"metadata failed: " + opened.error};
  if (!opened.ok()) return Error{"open failed: " + opened.error};
  return hash_from_start(opened.file.fd(), opened.file.size());
}

Result<std::string> quick_file_hash_at(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return Error{std::string("metadata failed: ") + std::strerror(errno)};
  if (::lseek(fd, 0, SEEK_SET) != 0) {
    return Error{std::string("seek head failed: ") + std::strerror(errno)};
  }
  return hash_from_start(fd, static_cast<std::uint64_t>(st.st_size));
}

namespace {

Result<std::string> hash_from_start(int fd, std::uint64_t length) {
  Digest digest = start_digest(length);

  char* buffer = window_buffer();
  const std::size_t head = length < kQuickHashWindow ? length : kQuickHashWindow;
  if (std::string cause = read_exactly(fd, buffer, head); !cause.empty()) {
    return Error{"read head failed: " + cause};
  }
  digest.update(buffer, head);

  if (length > kQuickHashWindow) {
    const auto offset = static_cast<off_t>(length - kQuickHashWindow);
    if (::lseek(fd, offset, SEEK_SET) != offset) {
      return Error{std::string("seek tail failed: ") + std::strerror(errno)};
    }
    if (std::string cause = read_exactly(fd, buffer, kQuickHashWindow); !cause.empty()) {
      return Error{"read tail failed: " + cause};
    }
    digest.update(buffer, kQuickHashWindow);
  }
  return digest.hex_digest();
}

}  // namespace
}  // namespace vedided::scan
