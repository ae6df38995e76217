#include "scan/quick_hash.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "common/digest.h"
#include "common/open_file.h"

namespace vedided::scan {
namespace {

// Fills `size` bytes from `offset` (interrupted and short reads continued). Empty on success,
// else the cause.
std::string read_exactly(int fd, char* buffer, std::size_t size, off_t offset, fs::FsEnv& env) {
  std::size_t done = 0;
  while (done < size) {
    std::size_t got = 0;
    if (const int err =
            env.read_at(fd, buffer + done, size - done, offset + static_cast<off_t>(done), got)) {
      return std::strerror(err);
    }
    if (got == 0) return "failed to fill whole buffer";
    done += got;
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

// The hash of the `length` bytes of `fd`.
Result<std::string> hash_of(int fd, std::uint64_t length, fs::FsEnv& env);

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
  return hash_of(opened.file.fd(), opened.file.size(), fs::system_env());
}

Result<std::string> quick_file_hash_at(int fd, fs::FsEnv& env) {
  struct stat st {};
  if (const int err = env.stat_at(fd, "", st, AT_EMPTY_PATH)) {
    return Error{std::string("metadata failed: ") + std::strerror(err)};
  }
  return hash_of(fd, static_cast<std::uint64_t>(st.st_size), env);
}

namespace {

Result<std::string> hash_of(int fd, std::uint64_t length, fs::FsEnv& env) {
  Digest digest = start_digest(length);

  char* buffer = window_buffer();
  const std::size_t head = length < kQuickHashWindow ? length : kQuickHashWindow;
  if (std::string cause = read_exactly(fd, buffer, head, 0, env); !cause.empty()) {
    return Error{"read head failed: " + cause};
  }
  digest.update(buffer, head);

  if (length > kQuickHashWindow) {
    const auto offset = static_cast<off_t>(length - kQuickHashWindow);
    if (std::string cause = read_exactly(fd, buffer, kQuickHashWindow, offset, env);
        !cause.empty()) {
      return Error{"read tail failed: " + cause};
    }
    digest.update(buffer, kQuickHashWindow);
  }
  return digest.hex_digest();
}

}  // namespace
}  // namespace vedided::scan
