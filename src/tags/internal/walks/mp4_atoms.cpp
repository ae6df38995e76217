#include "tags/internal/walks/mp4_atoms.h"

#include <algorithm>
#include <array>
#include <utility>

#include "tags/internal/walks/image_bytes.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
namespace {

// The containers the tag library opens, and so whose children's sizes it trusts.
constexpr std::array<std::string_view, 11> kContainers{
    "moov", "udta", "mdia", "meta", "ilst", "stbl", "minf", "moof", "traf", "trak", "stsd"};
// The children a `meta` atom without version and flags (QuickTime's form) starts with.
constexpr std::array<std::string_view, 5> kPlainMetaChildren{"hdlr", "ilst", "mhdr", "ctry",
                                                             "lang"};
constexpr uint64_t kHead = 8;
constexpr uint64_t kLongHead = 16;

bool is_container(std::string_view name) {
  for (std::string_view c : kContainers) {
    if (c == name) return true;
  }
  return false;
}

bool fits(const Mp4Atom& atom, uint64_t to) { return atom.end >= atom.body && atom.end <= to; }

// The atom whose head starts at `at` (at least a head's bytes before `to`, which bounds where its
// 64-bit size may be read). Every end is added without wrapping: a size past every offset ends at
// UINT64_MAX, which no parent holds.
Result<Mp4Atom> atom_at(const ByteImage& image, uint64_t at, uint64_t to) {
  Result<std::string> head = image_bytes::read_part(image, at, kLongHead);
  if (!head) return std::move(head).take_error();
  Mp4Atom atom;
  atom.start = at;
  atom.body = at + kHead;
  if (head->size() < kHead) {
    atom.end = at;  // cut by the end of the file: fits nowhere
    return atom;
  }
  atom.name = head->substr(4, 4);
  const uint64_t size = image_bytes::be(*head, 0, 4);
  if (size == 0) {
    atom.end = image.size;
  } else if (size == 1) {
    atom.body = at + kLongHead;
    // A 64-bit size that the parent cannot hold counts as a size smaller than the head.
    atom.end = head->size() == kLongHead && atom.body <= to
                   ? image_bytes::add_offsets(at, image_bytes::be(*head, 8, 8))
                   : at;
  } else {
    atom.end = at + size;
  }
  return atom;
}

}  // namespace

Mp4SpanWalk::Mp4SpanWalk(const ByteImage& image, Mp4Span span, bool top_level)
    : image_(&image), at_(span.from), to_(span.to), top_level_(top_level) {}

Result<bool> Mp4SpanWalk::next(Mp4Atom& atom, bool& fits_parent) {
  if (to_ < kHead || at_ > to_ - kHead) return false;
  Result<Mp4Atom> read = atom_at(*image_, at_, to_);
  if (!read) return std::move(read).take_error();
  atom = std::move(*read);
  fits_parent = fits(atom, to_);
  // Behind one that does not fit the list ends: the tag library reads no further either.
  at_ = fits(atom, top_level_ ? UINT64_MAX : to_) ? atom.end : UINT64_MAX;
  return true;
}

Result<Mp4Span> mp4_content(const ByteImage& image, const Mp4Atom& parent) {
  Mp4Span span{parent.body, std::min(parent.end, image.size)};
  if (parent.name == "stsd") {
    span.from += 8;
  } else if (parent.name == "meta") {
    Result<std::string> first = image_bytes::read_part(image, parent.body, kHead);
    if (!first) return std::move(first).take_error();
    bool plain = false;
    for (std::string_view name : kPlainMetaChildren) {
      plain |= first->size() == kHead && std::string_view(*first).substr(4) == name;
    }
    if (!plain) span.from += 4;
  }
  return span;
}

Result<std::vector<Mp4Atom>> mp4_children(const ByteImage& image,
                                          const std::optional<Mp4Atom>& parent, size_t most) {
  Mp4Span span{0, image.size};
  if (parent) {
    Result<Mp4Span> content = mp4_content(image, *parent);
    if (!content) return std::move(content).take_error();
    span = *content;
  }
  std::vector<Mp4Atom> out;
  Mp4SpanWalk walk(image, span, !parent);
  Mp4Atom atom;
  bool fits_parent = true;
  while (out.size() < most) {
    Result<bool> more = walk.next(atom, fits_parent);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    out.push_back(std::move(atom));
  }
  return out;
}

Result<std::optional<Mp4Atom>> mp4_find(const ByteImage& image,
                                        std::initializer_list<std::string_view> path) {
  std::optional<Mp4Atom> at;
  for (std::string_view name : path) {
    Mp4Span span{0, image.size};
    if (at) {
      Result<Mp4Span> content = mp4_content(image, *at);
      if (!content) return std::move(content).take_error();
      span = *content;
    }
    Mp4SpanWalk walk(image, span, !at);
    Mp4Atom atom;
    bool fits_parent = true;
    bool found = false;
    for (;;) {
      Result<bool> more = walk.next(atom, fits_parent);
      if (!more) return std::move(more).take_error();
      if (!*more) break;
      if (atom.name == name) {
        found = true;
        break;
      }
    }
    if (!found || (at && !fits_parent)) return std::optional<Mp4Atom>();
    at = std::move(atom);
  }
  return at;
}

Mp4TreeWalk::Mp4TreeWalk(const ByteImage& image) : image_(&image) {}

Result<bool> Mp4TreeWalk::next(Mp4Visit& visit) {
  while (!done_) {
    // A container's children are read while the position lies before its end, whatever the
    // last of them claimed; the top level while a whole head is left.
    if (!ends_.empty() && at_ >= ends_.back()) {
      ends_.pop_back();
      continue;
    }
    if (ends_.empty() && (image_->size < kHead || at_ > image_->size - kHead)) break;
    Result<Mp4Atom> read = atom_at(*image_, at_, image_->size);
    if (!read) return std::move(read).take_error();
    Mp4Atom& atom = *read;
    visit.depth = static_cast<unsigned>(ends_.size());
    visit.fits = true;
    if (!ends_.empty()) {
      const uint64_t parent_end = std::min(ends_.back(), image_->size);
      // A head that crosses its parent's end (the stray bytes a writer leaves at a container's
      // end) is read as the tag library reads it but not counted as a child that does not fit.
      if (parent_end >= kHead && atom.start <= parent_end - kHead) {
        visit.fits = fits(atom, parent_end);
      }
    }
    // A head cut by the end of the file, a size smaller than a head, or a 64-bit size past what
    // the tag library takes (a signed 64-bit length) ends the whole parse: the tag library moves
    // to the end of the file. Inside a container such an atom is the last one met.
    if (atom.end < atom.start + kHead || atom.end - atom.start > uint64_t{INT64_MAX}) {
      done_ = true;
      if (ends_.empty()) return false;
      visit.atom = std::move(atom);
      return true;
    }
    if (is_container(atom.name)) {
      Result<Mp4Span> content = mp4_content(*image_, atom);
      if (!content) return std::move(content).take_error();
      ends_.push_back(atom.end);
      at_ = content->from;
    } else {
      at_ = atom.end;
    }
    visit.atom = std::move(atom);
    return true;
  }
  done_ = true;
  return false;
}

Status refuse_atoms_that_do_not_nest(FileType type, const ByteImage& image) {
  if (type != FileType::kMp4) return ok_status();
  Mp4TreeWalk walk(image);
  Mp4Visit visit;
  for (;;) {
    Result<bool> more = walk.next(visit);
    if (!more) return std::move(more).take_error();
    if (!*more) return ok_status();
    if (visit.fits) continue;
    std::string refusal(kAtomsDoNotNest);
    refusal += ": ";
    refusal += visit.atom.name;
    return make_error(std::move(refusal));
  }
}

}  // namespace vedided::tags::internal
