// Internal to the tags module (TagLib types): the stream a tag is saved through without touching
// the file. Reads come from the file; every write, insert, removal and truncation TagLib makes is
// kept in memory as a list of pieces (ranges of the original file and new bytes), so that after
// TagLib's save the pieces describe the new file and nothing on disk has changed yet
// (saved_file.h applies them). One thread at a time.
#pragma once

#include <taglib/tiostream.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tags/internal/taglib/cached_read_stream.h"

namespace vedided::tags::internal {

class EditStream final : public TagLib::IOStream {
 public:
  // One stretch of the new file: bytes of the original file, or new bytes kept here.
  struct Piece {
    uint64_t start = 0;  // offset in the new file
    uint64_t length = 0;
    uint64_t source = 0;  // offset in the original file, or in the new bytes of `buffer`
    uint32_t buffer = kOriginal;
  };
  static constexpr uint32_t kOriginal = UINT32_MAX;

  // Reads the open regular file `fd` of `size` bytes (taken over, closed with the stream), every
  // read through `env` (which must outlive the stream).
  EditStream(std::string path, int fd, uint64_t size, fs::FsEnv& env);

  int fd() const { return original_.fd(); }
  uint64_t original_size() const { return original_size_; }
  // The new file, in order; the pieces cover it without gaps.
  const std::vector<Piece>& pieces() const { return pieces_; }
  // The new bytes of a piece that is not kOriginal.
  std::string_view bytes(const Piece& piece) const;
  // Exactly `length` bytes of the file from `offset`: 0, or errno (EIO when the file ends first).
  int read_original(char* out, size_t length, uint64_t offset) const;
  // The size of the new file the pieces describe.
  uint64_t edited_size() const { return length_; }
  // Exactly `length` bytes of the new file from `offset` (original bytes read from the file): 0,
  // or errno (EIO when the new file ends first).
  int read_edited(char* out, size_t length, uint64_t offset) const;
  // Whether the `length` bytes of the new file from `at` are the file's own bytes from `source`
  // on, left in order by every edit: known from the pieces, without a read.
  bool keeps_original(uint64_t at, uint64_t length, uint64_t source) const;
  // The pieces that make the `length` bytes of the new file from `at`, cut to that stretch, each
  // `start` counted from `at`; they stay valid as long as the stream.
  std::vector<Piece> pieces_in(uint64_t at, uint64_t length) const;
  // Lays `pieces` (as pieces_in gives them) over the new file from `at` on, in place of as many
  // bytes, the file growing where they reach past its end (a gap before `at` filled with zeros):
  // for a layout of the new file made after the tag library's save.
  void put(uint64_t at, const std::vector<Piece>& pieces);
  // The same for new bytes.
  void put(uint64_t at, std::string_view bytes);
  // The first failure of a read the tag library made through the stream (0 while none): what it
  // saved then rests on bytes it never saw.
  int read_error() const { return original_.read_error(); }
  // Whether the tag library replaced or removed a range that runs past the end: it took a size
  // from the file (an ID3v2 head, an APE footer, an atom) that claims bytes the file does not
  // have, and the new file would lose whatever that size covers, audio frames included.
  bool ran_past_end() const { return ran_past_end_; }

  TagLib::FileName name() const override { return original_.name(); }
  TagLib::ByteVector readBlock(unsigned long length) override;
  void writeBlock(const TagLib::ByteVector& data) override;
  void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override;
  void removeBlock(unsigned long start, unsigned long length) override;
  bool readOnly() const override { return false; }
  bool isOpen() const override { return original_.isOpen(); }
  void seek(long offset, Position p = Beginning) override;
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(length_); }
  void truncate(long length) override;

 private:
  // Replaces `removed` bytes at `at` (at most the length) by `data`.
  void replace(uint64_t at, uint64_t removed, std::string_view data);
  // Replaces `removed` bytes at `at` (at most the length) by `added` (their starts counted from
  // `at`).
  void splice(uint64_t at, uint64_t removed, std::vector<Piece> added);
  // Zeros up to `at` when it lies past the end, as a file grows when written past its end.
  void fill_to(uint64_t at);
  // The index of the piece that starts at `at` (splitting one when needed); the piece count
  // when `at` is the end.
  size_t split(uint64_t at);
  size_t piece_at(uint64_t at) const;

  CachedReadStream original_;
  uint64_t original_size_;
  uint64_t length_;
  uint64_t position_ = 0;
  bool ran_past_end_ = false;
  std::vector<Piece> pieces_;
  std::vector<std::string> buffers_;
};

}  // namespace vedided::tags::internal
