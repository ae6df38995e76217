#include "tags/internal/write/saved_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/replace_rules.h"
#include "common/temp_file.h"
#include "tags/internal/audio/audio_packets.h"
#include "tags/internal/audio/save_heads.h"
#include "tags/internal/write/rewrite_in_place.h"
#include "tags/internal/write/uncut_block.h"

namespace vedided::tags::internal {
namespace {

using Piece = EditStream::Piece;

constexpr size_t kCopyBuffer = 1 << 20;

// The bytes rewritten in place: the new ones and the old ones they replace.
struct InPlaceWrite {
  uint64_t offset = 0;
  std::string now;
  std::string before;
};

// The new file as one write over the old one, of the bytes from its first change to its last:
// when the file keeps its size, every original byte stays where it was and the changes lie in
// one uncut block. Nothing when it cannot be written so (a change spread over more blocks, an
// Ogg stream whose pages were renumbered, a tag that moved the audio); an empty write when
// nothing changed. `err` receives a read error.
std::optional<InPlaceWrite> in_place_write(const EditStream& stream, int& err) {
  err = 0;
  const std::vector<Piece>& pieces = stream.pieces();
  const uint64_t length = pieces.empty() ? 0 : pieces.back().start + pieces.back().length;
  if (length != stream.original_size()) return std::nullopt;
  uint64_t lo = UINT64_MAX, hi = 0;
  std::string old;
  for (const Piece& p : pieces) {
    if (p.buffer == EditStream::kOriginal) {
      if (p.source != p.start) return std::nullopt;  // moved: the file's layout changed
      continue;
    }
    const std::string_view now = stream.bytes(p);
    old.resize(now.size());
    if ((err = stream.read_original(old.data(), old.size(), p.start)) != 0) return std::nullopt;
    size_t first = 0, end = now.size();
    while (first < end && now[first] == old[first]) ++first;
    while (end > first && now[end - 1] == old[end - 1]) --end;
    if (first == end) continue;
    lo = std::min(lo, p.start + first);
    hi = std::max(hi, p.start + end);
    if (!same_block(lo, hi)) return std::nullopt;
  }
  InPlaceWrite out;
  if (hi == 0) return out;
  out.offset = lo;
  out.before.resize(hi - lo);
  if ((err = stream.read_original(out.before.data(), out.before.size(), lo)) != 0) {
    return std::nullopt;
  }
  out.now = out.before;
  for (const Piece& p : pieces) {
    if (p.buffer == EditStream::kOriginal) continue;
    // The part of the piece inside [lo, hi): its new bytes over the old ones.
    const uint64_t from = std::max(lo, p.start), to = std::min(hi, p.start + p.length);
    if (from < to)
      out.now.replace(from - lo, to - from, stream.bytes(p).substr(from - p.start, to - from));
  }
  return out;
}

// Writes the new bytes over the file and fsyncs it; on a failure the old bytes go back before
// the cause is returned; when putting them back fails too, the cause says so.
Status write_in_place(const InPlaceWrite& write, int fd, fs::FsEnv& env) {
  const off_t at = static_cast<off_t>(write.offset);
  int err = env.write_at(fd, write.now, at);
  if (err == 0 && (err = env.sync(fd)) == 0) return ok_status();
  int restore_err = env.write_at(fd, write.before, at);
  if (const int e = env.sync(fd); restore_err == 0) restore_err = e;
  // The file may now hold part of the new bytes: the caller must not be told it is the old one.
  if (restore_err != 0) {
    return Error{std::string(std::strerror(err)) +
                 "; the old bytes could not be put back: " + std::strerror(restore_err)};
  }
  return errno_error(err);
}

// Streams the new file into `out` in large writes, through one buffer taken once and never
// cleared: each read fills the part it is given.
Status write_whole(const EditStream& stream, fs::TempFile& out) {
  const std::unique_ptr<char[]> buffer(new char[kCopyBuffer]);
  size_t used = 0;
  auto flush = [&] {
    (void)out.write(std::string_view(buffer.get(), used));
    used = 0;
    return out.status().ok();
  };
  for (const Piece& p : stream.pieces()) {
    if (p.buffer != EditStream::kOriginal) {
      const std::string_view bytes = stream.bytes(p);
      if (used + bytes.size() > kCopyBuffer && !flush()) return out.status();
      if (bytes.size() >= kCopyBuffer) {
        (void)out.write(bytes);
      } else {
        std::memcpy(buffer.get() + used, bytes.data(), bytes.size());
        used += bytes.size();
      }
      continue;
    }
    for (uint64_t done = 0; done < p.length;) {
      if (used == kCopyBuffer && !flush()) return out.status();
      const size_t n = static_cast<size_t>(std::min<uint64_t>(p.length - done, kCopyBuffer - used));
      if (const int err = stream.read_original(buffer.get() + used, n, p.source + done)) {
        return errno_error(err);
      }
      used += n;
      done += n;
    }
  }
  if (used > 0) flush();
  return out.status();
}

// Whether a temporary could not be made because the folder refuses new files: one the user may
// not write, or an immutable one.
bool folder_refuses_new_files(int err) { return err == EACCES || err == EPERM; }

// The descriptor of the file a commit leaves holding the new content, for a caller that asked
// for it: taken (duplicated) before anything is written, so that once the file is saved it can
// always be handed over.
class KeptDescriptor {
 public:
  KeptDescriptor(UniqueFd* out, fs::FsEnv& env) : out_(out), env_(env) {}
  Status take(int fd) {
    if (out_ == nullptr) return ok_status();
    int copy = -1;
    if (const int err = env_.duplicate(fd, copy); err != 0) return errno_error(err);
    fd_ = UniqueFd(copy);
    return ok_status();
  }
  Status hand_over(Status outcome) {
    if (outcome.ok() && out_ != nullptr) *out_ = std::move(fd_);
    return outcome;
  }

 private:
  UniqueFd* out_;
  fs::FsEnv& env_;
  UniqueFd fd_;
};

}  // namespace

Status commit_edited_file(const EditStream& stream, FileType type, const NamedItems& named,
                          const TrackBeneath& track, fs::FsEnv& env, UniqueFd* written,
                          const GrowthPlan* growth) {
  KeptDescriptor kept(written, env);
  VEDIDED_RETURN_IF_ERROR(unchanged_since_opened(track, stream.fd(), env));
  int err = 0;
  std::optional<InPlaceWrite> in_place = in_place_write(stream, err);
  if (err != 0) return errno_error(err);
  VEDIDED_RETURN_IF_ERROR(kept.take(stream.fd()));
  if (in_place && in_place->now.empty()) return kept.hand_over(ok_status());
  // Nothing reaches the disk, on any route, unless the new file carries the old one's audio and
  // every item of its tag that the edit does not name. Both checks read the heads opened once:
  // the item check what the opens found, then the audio check the packets on from there; a change
  // of the audio is the refusal given first.
  SaveHeads heads(stream, type);
  Status items = items_kept(heads, named);
  VEDIDED_RETURN_IF_ERROR(audio_kept(heads));
  VEDIDED_RETURN_IF_ERROR(std::move(items));
  if (in_place) return kept.hand_over(write_in_place(*in_place, stream.fd(), env));
  if (growth != nullptr && plan_makes_new_file(stream, *growth)) {
    return kept.hand_over(grow_in_place(stream, *growth, env));
  }
  const int folder = track.folder.get();
  // A folder that would take the copy and then refuse the rename (append-only, or sticky with
  // the track another user's), or a new file that could not keep the track's owner or group (the
  // track another user's, or of a group the process is not in): known before the copy is made,
  // and the new bytes go into the file itself, as the tag library itself writes.
  if (!fs::folder_lets_replace(folder, track.opened.st_uid, env) ||
      !fs::may_give_owner(track.opened.st_uid, track.opened.st_gid)) {
    return kept.hand_over(rewrite_in_place(stream, env));
  }
  Result<fs::TempFile> created = fs::TempFile::create(folder, env);
  if (!created) {
    // No new file beside the track: the same.
    if (folder_refuses_new_files(created.error_number())) {
      return kept.hand_over(rewrite_in_place(stream, env));
    }
    return std::move(created).take_error();
  }
  fs::TempFile& out = *created;
  VEDIDED_RETURN_IF_ERROR(kept.take(out.fd()));
  VEDIDED_RETURN_IF_ERROR(out.keep_attributes_of(stream.fd()));
  VEDIDED_RETURN_IF_ERROR(write_whole(stream, out));
  // Another program's change during the copy and its fsync (seconds for a large file) would be
  // lost under the rename: looked for again right before it.
  return kept.hand_over(out.commit(folder, track.name, fs::Naming::kReplace, [&] {
    return unchanged_since_opened(track, stream.fd(), env);
  }));
}

}  // namespace vedided::tags::internal
