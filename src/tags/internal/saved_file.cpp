#include "tags/internal/saved_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/fs.h"

namespace vedided::tags::internal {
namespace {

using Piece = EditStream::Piece;

// More changed ranges than this (an Ogg stream whose pages were renumbered) go through the
// temporary even when the size holds: a crash must not leave half of them written.
constexpr size_t kMaxInPlaceRanges = 4;
constexpr size_t kCopyBuffer = 1 << 20;
// A kill can cut one write between the memory pages it fills, but not inside one: the changed
// bytes are written in place only when they all lie in one such page (the smallest page size).
constexpr uint64_t kUncutBlock = 4096;

Error errno_error(int err) { return Error{std::strerror(err)}; }

int pread_all(int fd, char* out, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return EIO;  // the file shrank under us
    out += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return 0;
}

// One range rewritten in place: its new bytes and the old ones they replace.
struct Range {
  uint64_t offset;
  std::string now;
  std::string before;
};

// The span [first, end) of `r` whose bytes differ (end == first when none do).
std::pair<uint64_t, uint64_t> changed_span(const Range& r) {
  size_t first = 0, end = r.now.size();
  while (first < end && r.now[first] == r.before[first]) ++first;
  while (end > first && r.now[end - 1] == r.before[end - 1]) --end;
  return {r.offset + first, r.offset + end};
}

// The ranges as one write of the bytes from the first change to the last, when these lie in one
// uncut block; nothing otherwise.
std::optional<Range> one_uncut_write(const std::vector<Range>& ranges, int fd, int& err) {
  uint64_t lo = UINT64_MAX, hi = 0;
  for (const Range& r : ranges) {
    const auto [first, end] = changed_span(r);
    lo = std::min(lo, first);
    hi = std::max(hi, end);
  }
  if (lo / kUncutBlock != (hi - 1) / kUncutBlock) return std::nullopt;
  Range out{lo, std::string(hi - lo, '\0'), std::string()};
  if ((err = pread_all(fd, out.now.data(), out.now.size(), lo)) != 0) return std::nullopt;
  out.before = out.now;
  for (const Range& r : ranges) {
    // The part of r inside [lo, hi): its new bytes over the old ones.
    const uint64_t from = std::max(lo, r.offset), to = std::min(hi, r.offset + r.now.size());
    if (from < to) out.now.replace(from - lo, to - from, r.now, from - r.offset, to - from);
  }
  return out;
}

// The bytes that differ from the original, as at most one write, when the new file can be
// written over the old one; nothing when it cannot (size or layout changed, too many ranges, the
// changes spread over more than one uncut block). `err` receives a read error.
std::optional<std::vector<Range>> in_place_ranges(const EditStream& stream, int& err) {
  err = 0;
  const std::vector<Piece>& pieces = stream.pieces();
  const uint64_t length = pieces.empty() ? 0 : pieces.back().start + pieces.back().length;
  if (length != stream.original_size()) return std::nullopt;
  std::vector<Range> ranges;
  for (const Piece& p : pieces) {
    if (p.buffer == EditStream::kOriginal) {
      if (p.source != p.start) return std::nullopt;  // moved: the file's layout changed
      continue;
    }
    Range r{p.start, std::string(stream.bytes(p)), std::string(p.length, '\0')};
    if ((err = pread_all(stream.fd(), r.before.data(), r.before.size(), r.offset)) != 0) {
      return std::nullopt;
    }
    if (r.before == r.now) continue;
    if (ranges.size() == kMaxInPlaceRanges) return std::nullopt;
    ranges.push_back(std::move(r));
  }
  if (ranges.empty()) return ranges;
  std::optional<Range> write = one_uncut_write(ranges, stream.fd(), err);
  if (!write) return std::nullopt;
  ranges.clear();
  ranges.push_back(std::move(*write));
  return ranges;
}

// Writes the ranges over the file and fsyncs it; on a failure the old bytes of every range
// touched so far go back before the cause is returned; when putting them back fails too, the
// cause says so.
Status write_in_place(const std::vector<Range>& ranges, int fd, fs::FsEnv& env) {
  size_t written = 0;
  int err = 0;
  for (; written < ranges.size(); ++written) {
    const Range& r = ranges[written];
    if ((err = env.write_at(fd, r.now, static_cast<off_t>(r.offset))) != 0) break;
  }
  if (err == 0 && (err = env.sync(fd)) == 0) return ok_status();
  const size_t touched = std::min(written + 1, ranges.size());
  int restore_err = 0;
  for (size_t i = 0; i < touched; ++i) {
    const int e = env.write_at(fd, ranges[i].before, static_cast<off_t>(ranges[i].offset));
    if (restore_err == 0) restore_err = e;
  }
  if (const int e = env.sync(fd); restore_err == 0) restore_err = e;
  // The file may now hold part of the new bytes: the caller must not be told it is the old one.
  if (restore_err != 0) {
    return Error{std::string(std::strerror(err)) +
                 "; the old bytes could not be put back: " + std::strerror(restore_err)};
  }
  return errno_error(err);
}

// Streams the new file into `out` in large writes.
Status write_whole(const EditStream& stream, fs::AtomicFileWriter& out) {
  std::string buffer;
  buffer.reserve(kCopyBuffer);
  auto flush = [&] {
    out.write(buffer);
    buffer.clear();
    return out.status().ok();
  };
  for (const Piece& p : stream.pieces()) {
    if (p.buffer != EditStream::kOriginal) {
      const std::string_view bytes = stream.bytes(p);
      if (buffer.size() + bytes.size() > kCopyBuffer && !flush()) return out.status();
      if (bytes.size() >= kCopyBuffer) {
        out.write(bytes);
      } else {
        buffer.append(bytes);
      }
      continue;
    }
    for (uint64_t done = 0; done < p.length;) {
      if (buffer.size() == kCopyBuffer && !flush()) return out.status();
      const size_t n =
          static_cast<size_t>(std::min<uint64_t>(p.length - done, kCopyBuffer - buffer.size()));
      const size_t at = buffer.size();
      buffer.resize(at + n);
      if (const int err = pread_all(stream.fd(), buffer.data() + at, n, p.source + done)) {
        return errno_error(err);
      }
      done += n;
    }
  }
  if (!buffer.empty()) flush();
  return out.status();
}

bool same_time(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether the file read is still the one at `path`, unchanged since the stream was made. Another
// writer's change would leave the edit's ranges and pieces pointing at bytes that moved: written
// over them, its tag would land on the audio, and a whole new file would be cut from the wrong
// places; a file replaced meanwhile would lose the edit, or be put back to the old content.
Status unchanged_since_read(const EditStream& stream, const std::filesystem::path& path) {
  struct stat now {
  }, named{};
  if (::fstat(stream.fd(), &now) != 0) return errno_error(errno);
  const struct stat& was = stream.opened();
  const bool same = now.st_dev == was.st_dev && now.st_ino == was.st_ino &&
                    now.st_size == was.st_size && same_time(now.st_mtim, was.st_mtim) &&
                    same_time(now.st_ctim, was.st_ctim) && ::stat(path.c_str(), &named) == 0 &&
                    named.st_dev == now.st_dev && named.st_ino == now.st_ino;
  if (!same) return Error{kChangedMeanwhile};
  return ok_status();
}

}  // namespace

Result<SaveRoute> commit_edited_file(const EditStream& stream, const std::filesystem::path& path,
                                     fs::FsEnv& env) {
  VEDIDED_RETURN_IF_ERROR(unchanged_since_read(stream, path));
  int err = 0;
  std::optional<std::vector<Range>> ranges = in_place_ranges(stream, err);
  if (err != 0) return errno_error(err);
  if (ranges) {
    if (ranges->empty()) return SaveRoute::kUnchanged;
    VEDIDED_RETURN_IF_ERROR(write_in_place(*ranges, stream.fd(), env));
    return SaveRoute::kInPlace;
  }
  fs::AtomicFileWriter out(path, env);
  VEDIDED_RETURN_IF_ERROR(write_whole(stream, out));
  VEDIDED_RETURN_IF_ERROR(out.commit());
  return SaveRoute::kWholeFile;
}

}  // namespace vedided::tags::internal
