#include "tags/mp3_padding_repair.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "common/replace_rules.h"
#include "common/temp_file.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/walks/id3v2_reader.h"
#include "tags/internal/write/track_beneath.h"

namespace vedided::tags {
namespace {

constexpr uint64_t kHeaderSize = 10;
constexpr uint64_t kScanWindow = 256 * 1024;
constexpr size_t kScanRead = 8192;
constexpr uint64_t kLongestKeptGap = 1024;  // the write padding: a gap up to it is left alone

std::string cause(int err) { return std::strerror(err); }
Error step_failed(const char* step, int err) { return make_error(std::string(step) + cause(err)); }

// 0, or errno; EOF before `length` bytes is EIO ("failed to fill whole buffer" is not a system
// text, an input/output error is the closest).
int read_exact(fs::FsEnv& env, int fd, char* out, size_t length, uint64_t offset) {
  while (length > 0) {
    size_t got = 0;
    if (int err = env.read_at(fd, out, length, static_cast<off_t>(offset), got)) return err;
    if (got == 0) return EIO;
    out += got;
    length -= got;
    offset += got;
  }
  return 0;
}

struct Gap {
  uint64_t tag_end = 0;
  uint64_t sync = 0;
};

// The zero gap to cut, nothing when the repair does not apply, or the failed step.
Result<std::optional<Gap>> find_gap(fs::FsEnv& env, int fd, uint64_t size) {
  if (size < kHeaderSize) return std::optional<Gap>();
  std::array<unsigned char, kHeaderSize> h{};
  if (int err = read_exact(env, fd, reinterpret_cast<char*>(h.data()), h.size(), 0)) {
    return step_failed("read id3 header failed: ", err);
  }
  const std::optional<uint64_t> stated_end = internal::id3v2::stated_tag_end(
      std::string_view(reinterpret_cast<const char*>(h.data()), h.size()));
  if (!stated_end) return std::optional<Gap>();
  const uint64_t tag_end = *stated_end;
  if (tag_end >= size) return std::optional<Gap>();
  const uint64_t window_end = std::min(tag_end + kScanWindow, size);
  std::array<unsigned char, kScanRead> buf{};
  uint64_t pos = tag_end;
  bool prev_ff = false;
  while (pos < window_end) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kScanRead, window_end - pos));
    size_t n = 0;
    if (int err = env.read_at(fd, reinterpret_cast<char*>(buf.data()), want,
                              static_cast<off_t>(pos), n)) {
      return step_failed("read failed: ", err);
    }
    if (n == 0) return std::optional<Gap>();
    for (size_t i = 0; i < n; ++i) {
      const unsigned char b = buf[i];
      if (prev_ff && b > 0xDF) {
        const uint64_t sync = pos + i - 1;
        if (sync - tag_end <= kLongestKeptGap) return std::optional<Gap>();
        return std::optional<Gap>(Gap{tag_end, sync});
      }
      // Any byte before the sync that is not zero (an FF without a sync after it included) means
      // the gap is not all zeros: nothing to cut.
      if (prev_ff || (b != 0 && b != 0xFF)) return std::optional<Gap>();
      prev_ff = b == 0xFF;
    }
    pos += n;
  }
  return std::optional<Gap>();
}

// Whether the file with the gap cut out carries the same audio packets as the file itself, both
// read from `fd`: "check audio failed: " and the cause otherwise, before any copy is made.
Status cut_keeps_audio(int fd, uint64_t size, const Gap& gap, fs::FsEnv& env) {
  const uint64_t removed = gap.sync - gap.tag_end;
  const internal::ByteImage whole{size, [&](char* out, size_t length, uint64_t offset) {
                                    return read_exact(env, fd, out, length, offset);
                                  }};
  // The bytes before the tag end stay where they are; those after it come from `removed` on.
  const internal::ByteImage cut{
      size - removed, [&](char* out, size_t length, uint64_t offset) {
        const uint64_t head =
            offset < gap.tag_end ? std::min<uint64_t>(length, gap.tag_end - offset) : 0;
        if (const int err = read_exact(env, fd, out, head, offset)) return err;
        return read_exact(env, fd, out + head, length - head, offset + head + removed);
      }};
  Status same = internal::same_audio_packets(whole, cut, FileType::kMpeg);
  if (!same) return make_error("check audio failed: " + same.error());
  return ok_status();
}

}  // namespace

Result<PaddingRepair> repair_mp3_padding(const SaveRoot& root, const std::filesystem::path& path,
                                         fs::FsEnv& env) {
  // A link inside the root is repaired at its target, so the link itself stays a link.
  Result<internal::TrackBeneath> track = internal::open_track_beneath(root, path, O_RDONLY, env);
  if (!track) return make_error("open failed: " + track.error());
  const int fd = track->file.fd();

  auto found = find_gap(env, fd, track->file.size());
  if (!found.ok()) return std::move(found).take_error();
  if (!found->has_value()) return PaddingRepair::kNotApplicable;
  const Gap& gap = **found;

  // The cut copy: the bytes up to the tag end, then from the sync on.
  const int folder = track->folder.get();
  if (!fs::may_give_owner(track->opened.st_uid, track->opened.st_gid)) {
    return make_error("create temp failed: " + cause(EPERM));
  }
  VEDIDED_RETURN_IF_ERROR(cut_keeps_audio(fd, track->file.size(), gap, env));
  Result<fs::TempFile> out = fs::TempFile::create(folder, env);
  if (!out) return make_error("create temp failed: " + out.error());
  if (Status kept = out->keep_attributes_of(fd); !kept) {
    return make_error("create temp failed: " + kept.error());
  }
  if (Status head = out->copy_from(fd, 0, gap.tag_end); !head) {
    return make_error("copy head failed: " + head.error());
  }
  if (Status tail = out->copy_from(fd, gap.sync); !tail) {
    return make_error("copy tail failed: " + tail.error());
  }
  Status named = out->commit(folder, track->name, fs::Naming::kReplace,
                             [&] { return internal::unchanged_since_opened(*track, fd, env); });
  if (!named) return make_error("replace failed: " + named.error());
  return PaddingRepair::kRepaired;
}

}  // namespace vedided::tags
