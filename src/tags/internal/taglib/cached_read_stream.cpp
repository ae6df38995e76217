/*
 * Serves the tag library's reads from least recently used blocks, with long reads going straight
 * to the descriptor. readBlock takes bytes from block() or read_exact, moves the position on and
 * then lays the overlays over its result, so cached blocks hold the file's own bytes. The first
 * failed read is remembered, because the library itself only sees a short result.
 */
#include "tags/internal/taglib/cached_read_stream.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "common/open_file.h"

namespace vedided::tags::internal {
namespace {

// With the default block size, a stream caches at most 512 KiB.
constexpr size_t kMaxBlocks = 8;

}  // namespace

CachedReadStream::CachedReadStream(std::string path)
    : path_(std::move(path)), env_(&fs::system_env()) {
  fs::OpenOutcome opened = fs::open_regular_file(path_);
  if (!opened.ok()) {
    // fd_ stays -1 and size_ 0, so isOpen() is false and every readBlock returns nothing.
    open_error_ = std::move(opened.error);
    return;
  }
  size_ = opened.file.size();
  fd_ = opened.file.release();
}

CachedReadStream::CachedReadStream(std::string path, int fd, uint64_t size, fs::FsEnv& env,
                                   uint64_t block_size)
    : path_(std::move(path)), env_(&env), block_size_(block_size), fd_(fd), size_(size) {}

CachedReadStream::~CachedReadStream() {
  if (fd_ >= 0) ::close(fd_);
}

// Loops because one read may return fewer bytes than asked. On failure `out` may be partly filled.
// Position, cache and overlays play no part.
int CachedReadStream::read_exact(char* out, size_t length, uint64_t offset) const {
  while (length > 0) {
    size_t got = 0;
    if (const int err = env_->read_at(fd_, out, length, static_cast<off_t>(offset), got)) {
      return err;
    }
    if (got == 0) return EIO;  // the file shrank under us
    out += got;
    length -= got;
    offset += got;
  }
  return 0;
}

// The block must start before the end of the file, or `size_ - start` would wrap. The pointer
// holds only until the next call, which may reuse the slot or move the vector.
const CachedReadStream::Block* CachedReadStream::block(uint64_t index) {
  ++clock_;
  for (Block& b : blocks_) {
    if (b.index == index) {
      b.last_use = clock_;
      return &b;
    }
  }
  Block* slot;
  if (blocks_.size() < kMaxBlocks) {
    slot = &blocks_.emplace_back();
  } else {
    slot = &*std::min_element(blocks_.begin(), blocks_.end(), [](const Block& a, const Block& b) {
      return a.last_use < b.last_use;
    });
  }
  const uint64_t start = index * block_size_;
  // The last block is cut: in a file of 150000 bytes, block 2 starts at 131072 and holds 18928.
  const uint64_t size = std::min(block_size_, size_ - start);
  slot->index = index;
  slot->last_use = clock_;
  slot->data.resize(size);
  if (const int err = read_exact(slot->data.data(), size, start); err != 0) {
    if (read_error_ == 0) read_error_ = err;
    slot->data.clear();
    // The slot's old content is gone, so an index no block has keeps it from being found; a later
    // request reads again.
    slot->index = UINT64_MAX;
    return nullptr;
  }
  return slot;
}

void CachedReadStream::overlay(uint64_t offset, std::string bytes) {
  overlays_.emplace_back(offset, std::move(bytes));
}

void CachedReadStream::apply_overlay(TagLib::ByteVector& out, uint64_t start) const {
  const uint64_t end = start + out.size();
  for (const auto& [at, bytes] : overlays_) {
    const uint64_t overlay_end = at + bytes.size();
    // Where overlays overlap, the later added one wins. None lengthens the file.
    if (bytes.empty() || overlay_end <= start || at >= end) continue;
    const uint64_t from = std::max(start, at), to = std::min(end, overlay_end);
    std::memcpy(out.data() + (from - start), bytes.data() + (from - at), to - from);
  }
}

TagLib::ByteVector CachedReadStream::readBlock(unsigned long length) {
  if (fd_ < 0 || length == 0 || position_ >= size_) return TagLib::ByteVector();
  const uint64_t want = std::min<uint64_t>(length, size_ - position_);
  const uint64_t start = position_;
  TagLib::ByteVector out(static_cast<unsigned int>(want), '\0');
  // Exactly two blocks' worth still goes through the cache.
  if (want > 2 * block_size_) {
    if (const int err = read_exact(out.data(), want, position_); err != 0) {
      if (read_error_ == 0) read_error_ = err;
      return TagLib::ByteVector();
    }
    position_ += want;
    apply_overlay(out, start);
    return out;
  }
  uint64_t done = 0;
  while (done < want) {
    const uint64_t at = position_ + done;
    const Block* b = block(at / block_size_);
    if (!b) {
      // Keeps the bytes of the blocks before the failed one.
      out.resize(static_cast<unsigned int>(done));
      break;
    }
    const uint64_t offset = at % block_size_;
    const uint64_t n = std::min<uint64_t>(want - done, b->data.size() - offset);
    std::memcpy(out.data() + done, b->data.data() + offset, n);
    done += n;
  }
  position_ += done;
  apply_overlay(out, start);
  return out;
}

void CachedReadStream::seek(long offset, Position p) {
  long base = p == Beginning ? 0
              : p == Current ? static_cast<long>(position_)
                             : static_cast<long>(size_);
  long target = base + offset;
  // A target before the start is ignored and the position stays; one past the end is kept, and
  // reads there return nothing.
  if (target >= 0) position_ = static_cast<uint64_t>(target);
}

}  // namespace vedided::tags::internal
