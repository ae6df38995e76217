#include "tags/internal/walks/id3v2_frames.h"

#include <algorithm>
#include <utility>

#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal::id3v2 {
namespace {

using image_bytes::be;
using image_bytes::synchsafe_or_plain32;

// The image is read this much at a time.
constexpr size_t kWindow = 16 * 1024;
// The start of a chapter frame that its element ids may take: a writer's ids are a few bytes, a
// table of contents lists at most 255 of them.
constexpr size_t kLongestPrefix = 64 * 1024;
// The tag library parses a chapter frame's embedded frames only while more than a head is left.
constexpr uint64_t kEmbeddedHead = 10;

bool id_char(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Whether `id` (the head's id bytes) names a frame: capitals and digits; in version 2.3 also a
// version 2.2 id followed by a NUL, which the tag library reads as that frame.
bool frame_id(std::string_view id, int version) {
  const size_t named = version == 3 && id.size() == 4 && id[3] == '\0' ? 3 : id.size();
  return std::all_of(id.begin(), id.begin() + static_cast<long>(named), id_char);
}

// Where the embedded frames of the chapter frame `id` start in its content `c`, as the tag
// library parses it: a CHAP frame's element id up to its NUL and four times of four bytes; a
// CTOC frame's element id, its flags, its count of child element ids and the ids (an id without a
// NUL leaves the place where it was). `whole`: `c` is the whole content, else its start only.
// Nothing when that start does not tell.
std::optional<size_t> embedded_start(std::string_view id, std::string_view c, bool whole) {
  size_t at = 0;
  const size_t element_end = c.find('\0');
  if (element_end == std::string_view::npos) {
    if (!whole) return std::nullopt;
  } else {
    at = element_end + 1;
  }
  if (id == "CHAP") return at + 16;
  if (at + 2 > c.size()) return whole ? std::optional<size_t>(c.size()) : std::nullopt;
  const unsigned children = static_cast<unsigned char>(c[at + 1]);
  at += 2;
  for (unsigned i = 0; i < children; ++i) {
    const size_t child_end = c.find('\0', at);
    if (child_end == std::string_view::npos) {
      if (!whole) return std::nullopt;
      break;
    }
    at = child_end + 1;
  }
  return at;
}

}  // namespace

BodyBytes::BodyBytes(const ByteImage& image, uint64_t from, uint64_t to, bool unsynchronised)
    : image_(&image),
      raw_at_(std::min(from, image.size)),
      raw_end_(std::clamp(to, raw_at_, image.size)),
      unsynchronised_(unsynchronised) {}

BodyBytes::BodyBytes(std::string bytes) : held_(std::move(bytes)) {}

Status BodyBytes::fill(size_t n) {
  if (held_.size() - held_at_ >= n || raw_at_ >= raw_end_) return ok_status();
  held_.erase(0, held_at_);
  held_at_ = 0;
  while (held_.size() < n && raw_at_ < raw_end_) {
    const size_t want = std::max(n - held_.size(), kWindow);
    Result<std::string> raw =
        image_bytes::read_part(*image_, raw_at_, std::min<uint64_t>(want, raw_end_ - raw_at_));
    if (!raw) return std::move(raw).take_error();
    raw_at_ += raw->size();
    if (!unsynchronised_) {
      held_ += *raw;
      continue;
    }
    // As the tag library undoes it: each 0x00 right behind a 0xFF it keeps is dropped.
    held_.reserve(held_.size() + raw->size());
    for (const char c : *raw) {
      if (after_ff_ && c == '\0') {
        after_ff_ = false;
        continue;
      }
      held_ += c;
      after_ff_ = c == '\xff';
    }
  }
  return ok_status();
}

Result<std::string_view> BodyBytes::peek(size_t n) {
  VEDIDED_RETURN_IF_ERROR(fill(n));
  return std::string_view(held_).substr(held_at_, n);
}

Result<uint64_t> BodyBytes::skip(uint64_t n) {
  uint64_t moved = 0;
  while (moved < n) {
    const size_t held = held_.size() - held_at_;
    if (held > 0) {
      const auto k = static_cast<size_t>(std::min<uint64_t>(held, n - moved));
      held_at_ += k;
      moved += k;
      continue;
    }
    if (raw_at_ >= raw_end_) break;
    if (!unsynchronised_) {
      // Nothing to undo: the bytes passed need not be read.
      const uint64_t k = std::min(n - moved, raw_end_ - raw_at_);
      raw_at_ += k;
      moved += k;
      continue;
    }
    VEDIDED_RETURN_IF_ERROR(fill(static_cast<size_t>(std::min<uint64_t>(n - moved, kWindow))));
    if (held_.size() == held_at_) break;
  }
  position_ += moved;
  return moved;
}

FrameWalk::FrameWalk(const Header& header, BodyBytes& body, uint64_t first, bool into_chapters)
    : version_(header.version),
      tag_unsynchronised_(header.unsynchronised()),
      into_chapters_(into_chapters),
      levels_{Level{&body, UINT64_MAX, UINT64_MAX, false}},
      first_(first) {}

Result<bool> FrameWalk::next(WalkedFrame& frame) {
  const uint64_t pass = started_ ? content_left_ : first_;
  started_ = true;
  content_left_ = 0;
  if (pass > 0) {
    Result<uint64_t> passed = current().skip(pass);
    if (!passed) return std::move(passed).take_error();
  }
  const size_t head_size = version_ == 2 ? 6 : 10;
  const size_t id_size = version_ == 2 ? 3 : 4;
  for (;;) {
    BodyBytes& body = current();
    const uint64_t left = level_end() - std::min(level_end(), body.position());
    std::string_view head;
    if (left >= head_size) {
      Result<std::string_view> peeked = body.peek(head_size);
      if (!peeked) return std::move(peeked).take_error();
      head = *peeked;
    }
    if (head.size() < head_size || !frame_id(head.substr(0, id_size), version_)) {
      if (levels_.size() == 1) return false;
      // The chapter frame's embedded frames end: on behind it.
      const Level done = levels_.back();
      levels_.pop_back();
      if (done.owns_decoded) {
        decoded_.reset();
      } else if (done.frame_end > done.body->position()) {
        Result<uint64_t> passed = done.body->skip(done.frame_end - done.body->position());
        if (!passed) return std::move(passed).take_error();
      }
      continue;
    }
    frame = WalkedFrame{};
    frame.id = std::string(head.substr(0, id_size));
    frame.depth = static_cast<unsigned>(levels_.size() - 1);
    if (version_ == 2) {
      frame.size = be(head, 3, 3);
    } else {
      frame.size = version_ == 4 ? synchsafe_or_plain32(head, 4) : image_bytes::be32(head, 4);
      frame.flags = static_cast<unsigned>(be(head, 8, 2));
    }
    Result<uint64_t> passed = body.skip(head_size);
    if (!passed) return std::move(passed).take_error();
    content_left_ = std::min(frame.size, left - head_size);
    if (into_chapters_ && version_ >= 3 && (frame.id == "CHAP" || frame.id == "CTOC")) {
      Result<bool> went = go_into(frame);
      if (!went) return std::move(went).take_error();
    }
    return true;
  }
}

Result<bool> FrameWalk::go_into(WalkedFrame& frame) {
  const bool v4 = version_ == 4;
  // An encrypted frame the tag library keeps as it is, unparsed.
  if ((frame.flags & (v4 ? 0x0004 : 0x0040)) != 0) return false;
  // A compressed one it inflates before it parses it: what it embeds is not in the stored bytes.
  if ((frame.flags & (v4 ? 0x0008 : 0x0080)) != 0) {
    frame.unfollowed = true;
    return false;
  }
  BodyBytes* body = &current();
  const uint64_t frame_end = body->position() + content_left_;
  uint64_t length = content_left_;  // of the content, in `body` from where it stands
  bool decoded = false;
  // Version 2.4 unsynchronises frame by frame (every frame when the tag says so): the tag library
  // parses the content with it undone, and the embedded frames' content once more.
  if (v4 && (tag_unsynchronised_ || (frame.flags & 0x0002) != 0)) {
    if (decoded_) {
      frame.unfollowed = true;
      return false;
    }
    Result<std::string_view> stored = body->peek(static_cast<size_t>(length));
    if (!stored) return std::move(stored).take_error();
    std::string plain = undo_unsynchronisation(*stored);
    Result<uint64_t> passed = body->skip(length);
    if (!passed) return std::move(passed).take_error();
    content_left_ = 0;
    length = plain.size();
    body = &decoded_.emplace(std::move(plain));
    decoded = true;
  }
  auto stay_out = [&](bool unfollowed) -> Result<bool> {
    frame.unfollowed = unfollowed;
    if (decoded) {
      decoded_.reset();
    } else {
      content_left_ = frame_end - body->position();
    }
    return false;
  };
  // A data length indicator: four bytes, then the content of the length they state, which may
  // run on past the frame into the frames behind it.
  if (v4 && (frame.flags & 0x0001) != 0) {
    if (length < 4) return stay_out(false);
    Result<std::string_view> four = body->peek(4);
    if (!four) return std::move(four).take_error();
    if (four->size() < 4) return stay_out(false);
    const uint64_t stated = synchsafe_or_plain32(*four, 0);
    if (stated > length - 4) return stay_out(true);
    Result<uint64_t> passed = body->skip(4);
    if (!passed) return std::move(passed).take_error();
    length = stated;
  }
  Result<std::string_view> start =
      body->peek(static_cast<size_t>(std::min<uint64_t>(length, kLongestPrefix)));
  if (!start) return std::move(start).take_error();
  const bool whole = start->size() == length;
  std::optional<size_t> at;
  if (whole && length < (frame.id == "CHAP" ? 18u : 6u)) {
    at = static_cast<size_t>(length);  // too short to embed any
  } else {
    at = embedded_start(frame.id, *start, whole);
  }
  if (!at) return stay_out(true);
  if (length <= *at || length - *at <= kEmbeddedHead) return stay_out(false);
  Result<uint64_t> passed = body->skip(*at);
  if (!passed) return std::move(passed).take_error();
  levels_.push_back(Level{body, body->position() + (length - *at), frame_end, decoded});
  content_left_ = 0;
  return true;
}

Result<std::string_view> FrameWalk::content(size_t most) {
  return current().peek(static_cast<size_t>(std::min<uint64_t>(most, content_left_)));
}

std::vector<uint64_t> frame_starts(const Header& header, std::string_view head,
                                   uint64_t body_size) {
  std::vector<uint64_t> out;
  out.push_back(parse_extended_header(header, head).length);
  if (head.size() >= 4) {
    const uint64_t as_v24 = synchsafe_or_plain32(head, 0);
    out.push_back(as_v24 <= body_size ? as_v24 : 0);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace vedided::tags::internal::id3v2
