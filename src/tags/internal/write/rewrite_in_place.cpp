#include "tags/internal/write/rewrite_in_place.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace vedided::tags::internal {
namespace {

using Piece = EditStream::Piece;

constexpr uint64_t kCopyChunk = 1 << 20;

// Copies the original bytes of `p` to their place in the new file, in chunks: from the front when
// they move towards the start, from the back when they move towards the end, so that no chunk
// overwrites bytes of the piece that are still to be read.
int move_piece(const EditStream& stream, const Piece& p, std::string& buffer, fs::FsEnv& env) {
  const bool backwards = p.start > p.source;
  for (uint64_t done = 0; done < p.length;) {
    const uint64_t n = std::min(kCopyChunk, p.length - done);
    const uint64_t offset = backwards ? p.length - done - n : done;
    buffer.resize(n);
    if (int err = stream.read_original(buffer.data(), n, p.source + offset)) return err;
    if (int err = env.write_at(stream.fd(), buffer, static_cast<off_t>(p.start + offset))) {
      return err;
    }
    done += n;
  }
  return 0;
}

}  // namespace

Status rewrite_in_place(const EditStream& stream, fs::FsEnv& env) {
  const std::vector<Piece>& pieces = stream.pieces();
  const uint64_t length = pieces.empty() ? 0 : pieces.back().start + pieces.back().length;
  const uint64_t original = stream.original_size();
  const int fd = stream.fd();
  if (length > original) {
    const int err = env.allocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(original),
                                 static_cast<off_t>(length - original));
    if (err != 0 && err != EOPNOTSUPP && err != ENOSYS) return errno_error(err);
  }
  // The original bytes keep their order in the new file. Those moving towards the start go first,
  // front to back: each lands on bytes already copied or on its own. Then those moving towards the
  // end, back to front. New bytes go last, over places no copy still reads.
  std::string buffer;
  for (const Piece& p : pieces) {
    if (p.buffer != EditStream::kOriginal || p.start >= p.source) continue;
    if (int err = move_piece(stream, p, buffer, env)) return errno_error(err);
  }
  for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
    if (it->buffer != EditStream::kOriginal || it->start <= it->source) continue;
    if (int err = move_piece(stream, *it, buffer, env)) return errno_error(err);
  }
  for (const Piece& p : pieces) {
    if (p.buffer == EditStream::kOriginal) continue;
    if (int err = env.write_at(fd, stream.bytes(p), static_cast<off_t>(p.start))) {
      return errno_error(err);
    }
  }
  if (length < original) {
    if (int err = env.truncate(fd, static_cast<off_t>(length))) return errno_error(err);
  }
  if (int err = env.sync(fd)) return errno_error(err);
  return ok_status();
}

}  // namespace vedided::tags::internal
