/*
 * Represents the edited file as an ordered list of pieces, each pointing into the original file or
 * into a buffer in memory, so an edit rearranges the list and copies no original bytes. Changes
 * end in splice, which cuts the list at both ends of the replaced range, swaps in the new pieces
 * and recomputes starts and length; replace feeds it new bytes. Reads find the piece that holds an
 * offset and walk on from there. The TagLib overrides add one position shared by reading, writing
 * and seeking.
 */
#include "tags/internal/write/edit_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vedided::tags::internal {

// A tag save reads a few small spans at the head and the tail: small blocks copy less.
constexpr uint64_t kSaveBlock = 8 * 1024;

EditStream::EditStream(std::string path, int fd, uint64_t size, fs::FsEnv& env)
    : original_(std::move(path), fd, size, env, kSaveBlock), original_size_(size), length_(size) {
  // An empty file gets no piece, since the lookups count on every piece holding at least one byte.
  if (size > 0) pieces_.push_back(Piece{0, size, 0, kOriginal});
}

std::string_view EditStream::bytes(const Piece& piece) const {
  return std::string_view(buffers_[piece.buffer]).substr(piece.source, piece.length);
}

int EditStream::read_original(char* out, size_t length, uint64_t offset) const {
  return original_.read_exact(out, length, offset);
}

int EditStream::read_edited(char* out, size_t length, uint64_t offset) const {
  if (offset > length_ || length > length_ - offset) return EIO;
  // An empty range skips piece_at, which has no valid answer for an empty list. The check above
  // keeps the walk inside the pieces.
  for (size_t i = length == 0 ? pieces_.size() : piece_at(offset); length > 0; ++i) {
    const Piece& p = pieces_[i];
    const uint64_t skip = offset - p.start;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, p.length - skip));
    if (p.buffer == kOriginal) {
      if (const int err = read_original(out, n, p.source + skip)) return err;
    } else {
      std::memcpy(out, buffers_[p.buffer].data() + p.source + skip, n);
    }
    out += n;
    offset += n;
    length -= n;
  }
  return 0;
}

bool EditStream::keeps_original(uint64_t at, uint64_t length, uint64_t source) const {
  // Compared by subtraction, so that huge offsets cannot wrap around.
  if (at > length_ || length > length_ - at || source > original_size_ ||
      length > original_size_ - source) {
    return false;
  }
  for (size_t i = length == 0 ? pieces_.size() : piece_at(at); length > 0; ++i) {
    const Piece& p = pieces_[i];
    const uint64_t skip = at - p.start;
    // New bytes fail here even when they equal the old ones: origin counts, not content. Adjacent
    // original pieces pass as one run while their sources continue.
    if (p.buffer != kOriginal || p.source + skip != source) return false;
    const uint64_t n = std::min(length, p.length - skip);
    at += n;
    source += n;
    length -= n;
  }
  return true;
}

size_t EditStream::piece_at(uint64_t at) const {
  // Finds the first piece that starts behind `at` and steps back one: with starts 0, 100 and 150,
  // offset 100 gives index 1. The list must not be empty, and `at` must lie before the end.
  auto it = std::upper_bound(pieces_.begin(), pieces_.end(), at,
                             [](uint64_t pos, const Piece& p) { return pos < p.start; });
  return static_cast<size_t>(it - pieces_.begin()) - 1;
}

size_t EditStream::split(uint64_t at) {
  if (at >= length_) return pieces_.size();
  const size_t i = piece_at(at);
  Piece& p = pieces_[i];
  if (p.start == at) return i;
  const uint64_t head = at - p.start;
  // Built before the head is shortened, and the insertion below may invalidate `p`. Cutting a
  // piece of start 100, length 50 and source 400 at 120 leaves 20 bytes and a tail of start 120,
  // length 30 and source 420.
  Piece tail{at, p.length - head, p.source + head, p.buffer};
  p.length = head;
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
  return i + 1;
}

void EditStream::splice(uint64_t at, uint64_t removed, std::vector<Piece> added) {
  const size_t first = split(at);
  // This second cut lies at or behind the first, so it can only insert behind `first`, which stays
  // a valid index.
  const size_t last = split(at + removed);
  auto begin = pieces_.begin();
  pieces_.erase(begin + static_cast<std::ptrdiff_t>(first),
                begin + static_cast<std::ptrdiff_t>(last));
  uint64_t grown = 0;
  for (Piece& p : added) grown += p.length;
  std::erase_if(added, [](const Piece& p) { return p.length == 0; });
  pieces_.insert(pieces_.begin() + static_cast<std::ptrdiff_t>(first), added.begin(), added.end());
  length_ = length_ - removed + grown;
  // Added pieces carry starts relative to `at`, and those behind them have moved; pieces before
  // `first` keep theirs.
  for (size_t i = first; i < pieces_.size(); ++i) {
    pieces_[i].start = i == 0 ? 0 : pieces_[i - 1].start + pieces_[i - 1].length;
  }
}

void EditStream::replace(uint64_t at, uint64_t removed, std::string_view data) {
  std::vector<Piece> added;
  if (!data.empty()) {
    // Pieces name their buffer by index, so they survive the vector's growth; buffers are never
    // removed, even when an edit drops their last piece.
    buffers_.emplace_back(data);
    added.push_back(Piece{0, data.size(), 0, static_cast<uint32_t>(buffers_.size() - 1)});
  }
  splice(at, removed, std::move(added));
}

std::vector<EditStream::Piece> EditStream::pieces_in(uint64_t at, uint64_t length) const {
  std::vector<Piece> out;
  if (at >= length_) return out;
  length = std::min(length, length_ - at);
  for (size_t i = length == 0 ? pieces_.size() : piece_at(at); length > 0; ++i) {
    const Piece& p = pieces_[i];
    const uint64_t skip = at - p.start;
    const uint64_t n = std::min(length, p.length - skip);
    out.push_back(Piece{out.empty() ? 0 : out.back().start + out.back().length, n, p.source + skip,
                        p.buffer});
    at += n;
    length -= n;
  }
  return out;
}

void EditStream::put(uint64_t at, const std::vector<Piece>& pieces) {
  fill_to(at);
  uint64_t total = 0;
  for (const Piece& p : pieces) total += p.length;
  // With 100 bytes, 30 laid at 90 replace the last 10 and the file grows to 120.
  splice(at, std::min(total, length_ - at), pieces);
}

void EditStream::put(uint64_t at, std::string_view bytes) {
  fill_to(at);
  replace(at, std::min<uint64_t>(bytes.size(), length_ - at), bytes);
}

void EditStream::fill_to(uint64_t at) {
  if (at > length_) replace(length_, 0, std::string(at - length_, '\0'));
}

TagLib::ByteVector EditStream::readBlock(unsigned long length) {
  if (length == 0 || position_ >= length_) return TagLib::ByteVector();
  const uint64_t want = std::min<uint64_t>(length, length_ - position_);
  TagLib::ByteVector out;
  out.resize(static_cast<unsigned int>(want));
  uint64_t done = 0;
  for (size_t i = piece_at(position_); done < want && i < pieces_.size(); ++i) {
    const Piece& p = pieces_[i];
    const uint64_t offset = position_ + done - p.start;
    const uint64_t n = std::min(want - done, p.length - offset);
    if (p.buffer == kOriginal) {
      original_.seek(static_cast<long>(p.source + offset));
      const TagLib::ByteVector read = original_.readBlock(static_cast<unsigned long>(n));
      std::memcpy(out.data() + done, read.data(), read.size());
      done += read.size();
      if (read.size() != n) break;  // a read error: the block ends short, as a file's would
    } else {
      std::memcpy(out.data() + done, buffers_[p.buffer].data() + p.source + offset, n);
      done += n;
    }
  }
  // After a failed read only the bytes obtained are returned, and the position advances by just
  // those.
  out.resize(static_cast<unsigned int>(done));
  position_ += done;
  return out;
}

void EditStream::writeBlock(const TagLib::ByteVector& data) {
  fill_to(position_);
  const uint64_t removed = std::min<uint64_t>(data.size(), length_ - position_);
  replace(position_, removed, std::string_view(data.data(), data.size()));
  position_ += data.size();
}

void EditStream::insert(const TagLib::ByteVector& data, unsigned long start,
                        unsigned long replaced) {
  fill_to(start);
  // fill_to has made `start` at most the length, so the subtraction cannot wrap. Replacing 50
  // bytes at 990 of 1000 sets the flag and removes 10.
  if (replaced > length_ - start) ran_past_end_ = true;
  const uint64_t removed = std::min<uint64_t>(replaced, length_ - start);
  replace(start, removed, std::string_view(data.data(), data.size()));
  // Where TagLib's own file stream leaves its position.
  position_ = data.size() == replaced ? start + data.size() : length_;
}

void EditStream::removeBlock(unsigned long start, unsigned long length) {
  if (start >= length_) return;
  if (length > length_ - start) ran_past_end_ = true;
  replace(start, std::min<uint64_t>(length, length_ - start), std::string_view());
  position_ = length_;
}

void EditStream::seek(long offset, Position p) {
  const long base = p == Beginning ? 0
                    : p == Current ? static_cast<long>(position_)
                                   : static_cast<long>(length_);
  const long target = base + offset;
  // A target before the start leaves the position unchanged; one past the end is kept, and a later
  // write fills the gap with zeros.
  if (target >= 0) position_ = static_cast<uint64_t>(target);
}

void EditStream::truncate(long length) {
  if (length < 0) return;
  const auto n = static_cast<uint64_t>(length);
  if (n < length_) {
    replace(n, length_ - n, std::string_view());
  } else {
    // Extends with zeros, or does nothing when the length is already `n`. Neither branch moves the
    // position.
    fill_to(n);
  }
}

}  // namespace vedided::tags::internal
