#include "tags/mp3_padding_repair.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/unique_fd.h"
#include "tags/internal/track_beneath.h"

namespace vedided::tags {
namespace {

constexpr uint64_t kHeaderSize = 10;
constexpr uint64_t kScanWindow = 256 * 1024;
constexpr size_t kScanRead = 8192;
constexpr uint64_t kLongestKeptGap = 1024;  // the write padding: a gap up to it is left alone
constexpr int kMaxNameTries = 50;

std::string cause(int err) { return std::strerror(err); }
Error step_failed(const char* step, int err) { return make_error(std::string(step) + cause(err)); }

using Fd = UniqueFd;

// 0, or errno; EOF before `length` bytes is EIO ("failed to fill whole buffer" is not a system
// text, an input/output error is the closest).
int read_exact(int fd, char* out, size_t length) {
  while (length > 0) {
    ssize_t n = ::read(fd, out, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return EIO;
    out += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

int write_all(int fd, const char* data, size_t length) {
  while (length > 0) {
    ssize_t n = ::write(fd, data, length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Copies `length` bytes (or to the end when `length` is absent) from `in`'s position to `out`.
int copy_stream(int in, int out, std::optional<uint64_t> length, std::vector<char>& buffer) {
  uint64_t left = length.value_or(UINT64_MAX);
  while (left > 0) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(left, buffer.size()));
    ssize_t n = ::read(in, buffer.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    if (n == 0) return length ? EIO : 0;
    if (int err = write_all(out, buffer.data(), static_cast<size_t>(n))) return err;
    left -= static_cast<uint64_t>(n);
  }
  return 0;
}

struct Gap {
  uint64_t tag_end = 0;
  uint64_t sync = 0;
};

// The zero gap to cut, nothing when the repair does not apply, or the failed step.
Result<std::optional<Gap>> find_gap(int fd, uint64_t size) {
  if (size < kHeaderSize) return std::optional<Gap>();
  std::array<unsigned char, kHeaderSize> h{};
  if (int err = read_exact(fd, reinterpret_cast<char*>(h.data()), h.size())) {
    return step_failed("read id3 header failed: ", err);
  }
  if (h[0] != 0x49 || h[1] != 0x44 || h[2] != 0x33) return std::optional<Gap>();
  if ((h[6] | h[7] | h[8] | h[9]) & 0x80) return std::optional<Gap>();
  const uint64_t tag_size =
      (uint64_t{h[6]} << 21) | (uint64_t{h[7]} << 14) | (uint64_t{h[8]} << 7) | uint64_t{h[9]};
  const uint64_t tag_end = tag_size + kHeaderSize;
  if (tag_end >= size) return std::optional<Gap>();
  if (::lseek(fd, static_cast<off_t>(tag_end), SEEK_SET) < 0) {
    return step_failed("seek after id3 failed: ", errno);
  }
  const uint64_t window_end = std::min(tag_end + kScanWindow, size);
  std::array<unsigned char, kScanRead> buf{};
  uint64_t pos = tag_end;
  bool prev_ff = false;
  while (pos < window_end) {
    size_t want = static_cast<size_t>(std::min<uint64_t>(kScanRead, window_end - pos));
    ssize_t n = ::read(fd, buf.data(), want);
    if (n < 0) {
      if (errno == EINTR) continue;
      return step_failed("read failed: ", errno);
    }
    if (n == 0) return std::optional<Gap>();
    for (ssize_t i = 0; i < n; ++i) {
      const unsigned char b = buf[static_cast<size_t>(i)];
      if (prev_ff && b > 0xDF) {
        const uint64_t sync = pos + static_cast<uint64_t>(i) - 1;
        if (sync - tag_end <= kLongestKeptGap) return std::optional<Gap>();
        return std::optional<Gap>(Gap{tag_end, sync});
      }
      // Any byte before the sync that is not zero (an FF without a sync after it included) means
      // the gap is not all zeros: nothing to cut.
      if (prev_ff || (b != 0 && b != 0xFF)) return std::optional<Gap>();
      prev_ff = b == 0xFF;
    }
    pos += static_cast<uint64_t>(n);
  }
  return std::optional<Gap>();
}

// Writes the audio `in` without the gap into `tmp_fd` and fsyncs it.
Status write_cut_copy(int in, int tmp_fd, const Gap& gap) {
  std::vector<char> buffer(64 * 1024);
  if (::lseek(in, 0, SEEK_SET) < 0) return step_failed("seek start failed: ", errno);
  if (int err = copy_stream(in, tmp_fd, gap.tag_end, buffer)) {
    return step_failed("copy head failed: ", err);
  }
  if (::lseek(in, static_cast<off_t>(gap.sync), SEEK_SET) < 0) {
    return step_failed("seek sync failed: ", errno);
  }
  if (int err = copy_stream(in, tmp_fd, std::nullopt, buffer)) {
    return step_failed("copy tail failed: ", err);
  }
  if (::fsync(tmp_fd) != 0) return step_failed("fsync temp failed: ", errno);
  return ok_status();
}

bool exists_in(int folder, const std::string& name) {
  struct stat st {};
  return ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// The temporary's name in `folder`, tried as repair_temp_path says.
std::string temporary_name(int folder, const std::string& file_name, long pid) {
  const std::string base = file_name + ".velmora.tmp." + std::to_string(pid);
  std::string candidate = base;
  for (int n = 1; n <= kMaxNameTries && exists_in(folder, candidate); ++n) {
    candidate = base + "." + std::to_string(n);
  }
  return candidate;
}

}  // namespace

std::filesystem::path repair_temp_path(const std::filesystem::path& path, long pid) {
  std::string name = path.filename().string();
  if (name.empty()) name = "file.mp3";
  const std::string folder = path.parent_path().empty() ? "." : path.parent_path().string();
  UniqueFd dir(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  return path.parent_path() / temporary_name(dir.get(), name, pid);
}

Result<PaddingRepair> repair_mp3_padding(const std::filesystem::path& root,
                                         const std::filesystem::path& path) {
  // A link inside the root is repaired at its target, so the link itself stays a link.
  Result<internal::TrackBeneath> track = internal::open_track_beneath(root, path, O_RDONLY);
  if (!track) return make_error("open failed: " + track.error());
  const int fd = track->file.fd();
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);

  auto gap = find_gap(fd, track->file.size());
  if (!gap.ok()) return std::move(gap).take_error();
  if (!gap->has_value()) return PaddingRepair::kNotApplicable;

  const int folder = track->folder.get();
  const std::string tmp = temporary_name(folder, track->name, static_cast<long>(::getpid()));
  Fd out(::openat(folder, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (out.get() < 0) return step_failed("create temp failed: ", errno);
  auto discard = [&] { ::unlinkat(folder, tmp.c_str(), 0); };
  (void)::fchmod(out.get(), track->opened.st_mode & 07777);

  Status copied = write_cut_copy(fd, out.get(), **gap);
  if (copied.ok()) {
    if (int err = out.close_checked()) copied = step_failed("close temp failed: ", err);
  }
  if (!copied.ok()) {
    discard();
    return std::move(copied).take_error();
  }
  if (::renameat(folder, tmp.c_str(), folder, track->name.c_str()) != 0) {
    int err = errno;
    discard();
    return step_failed("replace failed: ", err);
  }
  (void)::fsync(folder);
  return PaddingRepair::kRepaired;
}

}  // namespace vedided::tags
