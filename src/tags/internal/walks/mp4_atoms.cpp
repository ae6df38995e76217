#include "tags/internal/walks/mp4_atoms.h"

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

// The atom whose head starts at `at` (`to` bounding where its 64-bit size may be read).
Result<Mp4Atom> atom_at(const ByteImage& image, uint64_t at, uint64_t to) {
  Result<std::string> head = image_bytes::read_part(image, at, kLongHead);
  if (!head) return std::move(head).take_error();
  Mp4Atom atom;
  atom.name = head->substr(4, 4);
  atom.start = at;
  atom.body = at + kHead;
  const uint64_t size = image_bytes::be(*head, 0, 4);
  if (size == 0) {
    atom.end = image.size;
  } else if (size == 1) {
    atom.body = at + kLongHead;
    // A 64-bit size that the parent cannot hold counts as a size smaller than the head.
    atom.end =
        head->size() == kLongHead && atom.body <= to ? at + image_bytes::be(*head, 8, 8) : at;
    if (atom.end < at) atom.end = UINT64_MAX;  // a size past every offset
  } else {
    atom.end = at + size;
  }
  return atom;
}

}  // namespace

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
  for (uint64_t at = span.from; at + kHead <= span.to && out.size() < most;) {
    Result<Mp4Atom> atom = atom_at(image, at, span.to);
    if (!atom) return std::move(atom).take_error();
    out.push_back(std::move(*atom));
    // The top level may run past the end of the file: the children of such an atom end there.
    const bool top_level = !parent;
    if (!fits(out.back(), top_level ? UINT64_MAX : span.to)) break;
    at = out.back().end;
  }
  return out;
}

Result<std::optional<Mp4Atom>> mp4_find(const ByteImage& image,
                                        std::initializer_list<std::string_view> path) {
  std::optional<Mp4Atom> at;
  for (std::string_view name : path) {
    Result<std::vector<Mp4Atom>> children = mp4_children(image, at);
    if (!children) return std::move(children).take_error();
    std::optional<Mp4Atom> found;
    for (Mp4Atom& child : *children) {
      if (child.name == name) {
        found = std::move(child);
        break;
      }
    }
    if (!found) return std::optional<Mp4Atom>();
    if (at) {
      Result<Mp4Span> content = mp4_content(image, *at);
      if (!content) return std::move(content).take_error();
      if (!fits(*found, content->to)) return std::optional<Mp4Atom>();
    }
    at = std::move(found);
  }
  return at;
}

Status refuse_atoms_that_do_not_nest(FileType type, const ByteImage& image) {
  if (type != FileType::kMp4) return ok_status();
  // The containers still to open, each with where its children must end. A depth-first walk
  // without recursion: a file can nest containers as deep as its size allows.
  std::vector<Mp4Atom> pending;
  Result<std::vector<Mp4Atom>> top = mp4_children(image, std::nullopt);
  if (!top) return std::move(top).take_error();
  for (Mp4Atom& atom : *top) {
    if (is_container(atom.name)) pending.push_back(std::move(atom));
  }
  while (!pending.empty()) {
    const Mp4Atom parent = std::move(pending.back());
    pending.pop_back();
    Result<Mp4Span> content = mp4_content(image, parent);
    if (!content) return std::move(content).take_error();
    Result<std::vector<Mp4Atom>> children = mp4_children(image, parent);
    if (!children) return std::move(children).take_error();
    for (Mp4Atom& child : *children) {
      if (!fits(child, content->to)) {
        return make_error(std::string(kAtomsDoNotNest) + ": " + child.name);
      }
      if (is_container(child.name)) pending.push_back(std::move(child));
    }
  }
  return ok_status();
}

}  // namespace vedided::tags::internal
