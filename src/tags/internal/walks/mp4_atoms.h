// Internal to the tags module: the one walk over the atoms of an MP4 file, read by their sizes as
// the tag library reads them (the containers it opens: moov, udta, mdia, meta, ilst, stbl, minf,
// moof, traf, trak, stsd), without recursion and with every end added without wrapping (a 64-bit
// size past every offset fits nowhere); and the refusal of a file whose atoms do not nest. The
// tag library trusts every size it reads: an atom after `ilst` whose size claims more bytes than
// its parent holds (a flipped high byte of a padding atom's size) is taken for padding of that
// size, built in memory (gigabytes) and written over whatever the claim covers. Its parse of the
// containers recurses once a level. Blocking; any thread; the image must outlive a walk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/walks/image_bytes.h"

namespace vedided::tags::internal {

struct Mp4Atom {
  std::string name;    // its four bytes
  uint64_t start = 0;  // where its head starts
  uint64_t body = 0;   // where its content starts, after its head
  // Where its size says it ends (a size of 0: the end of the file; 1: the 64-bit size behind it),
  // UINT64_MAX where that passes every offset; before `body` where it is smaller than the head.
  uint64_t end = 0;
};

// Where `parent`'s children start (after the version and flags of a full `meta` atom, or the
// version, flags and entry count of `stsd`) and end (its end, or the file's where it is shorter).
struct Mp4Span {
  uint64_t from = 0;
  uint64_t to = 0;
};
Result<Mp4Span> mp4_content(const ByteImage& image, const Mp4Atom& parent);

// The atoms of one span one after another, as the tag library reads a container's children (or
// the file's top level): the list ends behind the first that does not fit in the span (at the
// top level, where an atom may run past the end of the file, only behind one whose size is
// smaller than its head or past every offset), or where fewer than a head's bytes are left.
class Mp4SpanWalk {
 public:
  Mp4SpanWalk(const ByteImage& image, Mp4Span span, bool top_level);
  // The next atom, and whether it fits in the span: true, or false where the atoms end. Failure:
  // the system's text when a read fails.
  Result<bool> next(Mp4Atom& atom, bool& fits_parent);

 private:
  const ByteImage* image_;
  uint64_t at_;
  uint64_t to_;
  bool top_level_;
};

// The atoms that `parent` holds, or the file's top-level atoms when it is absent, in order, at
// most `most` of them. A list of children ends early at the first child that does not fit in its
// parent (its end past the parent's, or its size smaller than its head), which is its last entry;
// fewer than 8 bytes left in a parent end it without one. Failure: the system's text when a read
// fails.
Result<std::vector<Mp4Atom>> mp4_children(const ByteImage& image,
                                          const std::optional<Mp4Atom>& parent,
                                          size_t most = SIZE_MAX);

// The atom at `path` from the top level ({"moov", "udta", "meta", "ilst"}), nothing when one of
// them is missing or does not fit in its parent.
Result<std::optional<Mp4Atom>> mp4_find(const ByteImage& image,
                                        std::initializer_list<std::string_view> path);

// Every atom the tag library builds, depth first in the file's order, read as it reads them: from
// one position on, a container's children while the position lies before the container's end
// (a child that claims more bytes than its parent moves the position past the parent's end, and
// the parent's next sibling is read from there), the top level while a whole head is left; a
// head cut by the end of the file or a size smaller than a head ends it all. Each atom comes with
// the containers it lies inside (0 at the top level) and whether it fits in its parent (a
// top-level atom always does). The walk keeps one end a level; the caller bounds how deep it
// follows.
struct Mp4Visit {
  Mp4Atom atom;
  unsigned depth = 0;
  bool fits = true;
};
class Mp4TreeWalk {
 public:
  explicit Mp4TreeWalk(const ByteImage& image);
  // The next atom: true, or false behind the last. Failure: the system's text.
  Result<bool> next(Mp4Visit& visit);

 private:
  const ByteImage* image_;
  std::vector<uint64_t> ends_;  // of the containers the position lies in, innermost last
  uint64_t at_ = 0;
  bool done_ = false;
};

// For an MP4 file: kAtomsDoNotNest (tag_writer.h) followed by ": " and the atom's name when an
// atom inside one of the containers the tag library opens does not fit in it; the system's text
// when a read fails. Top-level atoms may run past the end of the file (a cut download): nothing
// the tag library renders rests on their sizes.
Status refuse_atoms_that_do_not_nest(FileType type, const ByteImage& image);

}  // namespace vedided::tags::internal
