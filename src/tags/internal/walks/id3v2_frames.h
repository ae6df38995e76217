// Internal to the tags module: the one walk over the frames of an ID3v2 tag, as its readers take
// them. It reads a tag's body forward, a window at a time (a large tag is never held whole), with
// the whole-tag unsynchronisation of versions 2.2 and 2.3 undone as the tag library undoes it,
// and gives every frame head in order: past a frame of size zero (which other readers read
// behind), a last frame cut short where the body ends. On request it goes on into the frames a
// chapter frame (CHAP, CTOC) embeds, as the tag library parses them: each such frame holds
// frames of its own, which may be chapter frames again, so that the tag library's parse
// recurses once a level. The walk itself keeps the levels on a list, never recursing. It serves
// the reader of a tag in memory (id3v2_reader.h) and the bounds a file must keep before the tag
// library reads it (guard/reader_bounds.h). One thread; the image must outlive the walk.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal::id3v2 {

struct Header;

// The bytes of a tag's body as its readers take them, read forward: from an image, the
// unsynchronisation of the whole tag undone on the way when it has one, or held in memory.
class BodyBytes {
 public:
  // The body that lies from `from` to `to` in `image`.
  BodyBytes(const ByteImage& image, uint64_t from, uint64_t to, bool unsynchronised);
  // Bytes held as the readers take them.
  explicit BodyBytes(std::string bytes);
  BodyBytes(const BodyBytes&) = delete;
  BodyBytes& operator=(const BodyBytes&) = delete;

  // Up to `n` of the next bytes (fewer where the body ends), not moved past: valid until the next
  // call.
  Result<std::string_view> peek(size_t n);
  // Moves past `n` bytes, or to the end where fewer are left: how many it moved past.
  Result<uint64_t> skip(uint64_t n);
  // The bytes moved past so far.
  uint64_t position() const { return position_; }

 private:
  // Makes the bytes held from the position on `n` at least, where the body has them.
  Status fill(size_t n);

  const ByteImage* image_ = nullptr;
  uint64_t raw_at_ = 0;  // the next byte of the image to read
  uint64_t raw_end_ = 0;
  bool unsynchronised_ = false;
  bool after_ff_ = false;  // the last byte taken was 0xFF: a 0x00 next is the unsynchronisation's
  std::string held_;       // bytes as the readers take them, from `held_at_` on not yet passed
  size_t held_at_ = 0;
  uint64_t position_ = 0;
};

// One frame head as the walk met it.
struct WalkedFrame {
  // Three characters in version 2.2, four otherwise; a version 2.3 frame may hold a version 2.2
  // id and a NUL, which the tag library reads as that frame.
  std::string id;
  uint64_t size = 0;  // of its content, as its head states it
  unsigned flags = 0;
  // The chapter frames it lies inside: 0 for a frame of the tag itself.
  unsigned depth = 0;
  // A chapter frame whose embedded frames the walk cannot follow as the tag library parses them:
  // compressed, its content stated by a data length indicator to run past the frame, its
  // element ids longer than any writer makes them, or unsynchronised inside an unsynchronised
  // chapter frame. The walk does not go into it.
  bool unfollowed = false;
};

class FrameWalk {
 public:
  // The frames of the tag whose header is `header` and whose body `body` reads, the first of them
  // `first` bytes into the body (behind an extended header). `into_chapters`: go on into the
  // frames that chapter frames embed.
  FrameWalk(const Header& header, BodyBytes& body, uint64_t first, bool into_chapters);
  FrameWalk(const FrameWalk&) = delete;
  FrameWalk& operator=(const FrameWalk&) = delete;

  // The next frame head: true, or false where the frames end (padding, bytes that are no frame
  // head, the end of the body). Failure: the system's text when a read fails.
  Result<bool> next(WalkedFrame& frame);
  // Up to `most` bytes of the content of the frame `next` gave last (fewer where the body or the
  // chapter frame holding it ends), as stored: valid until the next call. Only before `next` is
  // called again, and never for a chapter frame the walk went into.
  Result<std::string_view> content(size_t most);

 private:
  // A chapter frame's embedded frames: the bytes they lie in, where they end there, and where the
  // chapter frame itself ends there (none for its content held undone apart).
  struct Level {
    BodyBytes* body;
    uint64_t end;
    uint64_t frame_end;
    bool owns_decoded;
  };
  // Goes into the chapter frame `frame`, whose head the walk just passed: false when it embeds no
  // frames, or is one the walk cannot follow (then marked so).
  Result<bool> go_into(WalkedFrame& frame);
  BodyBytes& current() { return *levels_.back().body; }
  uint64_t level_end() const { return levels_.back().end; }

  int version_;
  bool tag_unsynchronised_;
  bool into_chapters_;
  std::vector<Level> levels_;
  // The content of a version 2.4 chapter frame whose frames the tag library reads with its
  // unsynchronisation undone, held while the walk is inside it.
  std::optional<BodyBytes> decoded_;
  uint64_t content_left_ = 0;  // of the frame `next` gave last, not yet passed
  bool started_ = false;
  uint64_t first_;
};

// Where the readers of a tag take its frames to start in a body that begins with an extended
// header (`head`: the body's first bytes as the readers take them, `body_size` bytes in all):
// behind the header's length as its version's form states it (parse_extended_header), and where
// the tag library takes it, which reads every length as version 2.4 states it and starts at the
// body's start where that runs past the body. Ascending, without repeats.
std::vector<uint64_t> frame_starts(const Header& header, std::string_view head, uint64_t body_size);

}  // namespace vedided::tags::internal::id3v2
