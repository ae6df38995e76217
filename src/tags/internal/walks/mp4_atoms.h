// Internal to the tags module: the atoms of an MP4 file read by their sizes, as the tag library
// reads them (the containers it opens: moov, udta, mdia, meta, ilst, stbl, minf, moof, traf, trak,
// stsd), and the refusal of a file whose atoms do not nest. The tag library trusts every size it
// reads: an atom after `ilst` whose size claims more bytes than its parent holds (a flipped high
// byte of a padding atom's size) is taken for padding of that size, built in memory (gigabytes)
// and written over whatever the claim covers. Blocking; any thread.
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
#include "tags/internal/audio/packet_reader.h"

namespace vedided::tags::internal {

struct Mp4Atom {
  std::string name;    // its four bytes
  uint64_t start = 0;  // where its head starts
  uint64_t body = 0;   // where its content starts, after its head
  uint64_t end = 0;    // where its size says it ends (0: the end of the file; 1: the 64-bit size)
};

// The atoms that `parent` holds, or the file's top-level atoms when it is absent, in order, at
// most `most` of them. A list of children ends early at the first child that does not fit in its
// parent (its end past the parent's, or its size smaller than its head), which is its last entry;
// fewer than 8 bytes left in a parent end it without one. Failure: the system's text when a read
// fails.
Result<std::vector<Mp4Atom>> mp4_children(const ByteImage& image,
                                          const std::optional<Mp4Atom>& parent,
                                          size_t most = SIZE_MAX);

// Where `parent`'s children start (after the version and flags of a full `meta` atom, or the
// version, flags and entry count of `stsd`) and end (its end, or the file's where it is shorter).
struct Mp4Span {
  uint64_t from = 0;
  uint64_t to = 0;
};
Result<Mp4Span> mp4_content(const ByteImage& image, const Mp4Atom& parent);

// The atom at `path` from the top level ({"moov", "udta", "meta", "ilst"}), nothing when one of
// them is missing or does not fit in its parent.
Result<std::optional<Mp4Atom>> mp4_find(const ByteImage& image,
                                        std::initializer_list<std::string_view> path);

// For an MP4 file: kAtomsDoNotNest (tag_writer.h) followed by ": " and the atom's name when an
// atom inside one of the containers the tag library opens does not fit in it; the system's text
// when a read fails. Top-level atoms may run past the end of the file (a cut download): nothing
// the tag library renders rests on their sizes.
Status refuse_atoms_that_do_not_nest(FileType type, const ByteImage& image);

}  // namespace vedided::tags::internal
