// libFuzzer target over the MP4 atom walks. Every input is walked as an MP4 file: the walk over
// every atom the tag library builds must end, meet the atoms in the file's order, each one level
// at most below the one before it, with a body and an end behind its start (sizes that would
// wrap an offset included); a list of children must lie inside its parent up
// to its last entry. The atom search, the nesting refusal and the readers' bounds must read the
// input without failing.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "tags/file_type.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/walks/mp4_atoms.h"
#include "tags/tag_writer.h"
#include "tags/tagged_file.h"
#include "walk_input.h"

using namespace vedided::tags::internal;
using fuzz::fail;

namespace {

// An end before the body is an atom that fits nowhere (a size smaller than its head); one before
// the start, an offset that wrapped.
void check_atom(const Mp4Atom& atom) {
  if (atom.body < atom.start || atom.end < atom.start) {
    fail("an atom's body or end lies before its start", atom.name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const ByteImage image = fuzz::image_of(data, size);
  Mp4TreeWalk walk(image);
  Mp4Visit visit;
  std::optional<uint64_t> before;
  unsigned depth = 0;
  for (;;) {
    vedided::Result<bool> more = walk.next(visit);
    if (!more) fail("the atom walk failed", more.error());
    if (!*more) break;
    check_atom(visit.atom);
    if (before && visit.atom.start <= *before) fail("an atom comes before the one met before it");
    if (visit.depth > depth + 1) fail("an atom lies two levels below the one before it");
    before = visit.atom.start;
    depth = visit.depth;
  }
  vedided::Result<std::optional<Mp4Atom>> ilst = mp4_find(image, {"moov", "udta", "meta", "ilst"});
  if (!ilst) fail("the atom search failed", ilst.error());
  vedided::Result<std::vector<Mp4Atom>> top = mp4_children(image, std::nullopt, 64);
  if (!top) fail("the top level did not read", top.error());
  for (const Mp4Atom& parent : *top) {
    vedided::Result<std::vector<Mp4Atom>> children = mp4_children(image, parent, 64);
    if (!children) fail("the children did not read", children.error());
    for (size_t i = 0; i + 1 < children->size(); ++i) {
      const Mp4Atom& child = (*children)[i];
      check_atom(child);
      if (child.start < parent.body || child.end > parent.end) {
        fail("a child before the last lies outside its parent", child.name);
      }
    }
  }
  const vedided::Status nested =
      refuse_atoms_that_do_not_nest(vedided::tags::FileType::kMp4, image);
  if (!nested && !nested.error().starts_with(vedided::tags::kAtomsDoNotNest)) {
    fail("the nesting refusal failed", nested.error());
  }
  const vedided::Status within = refuse_beyond_reader_bounds(vedided::tags::FileType::kMp4, image);
  if (!within && !vedided::tags::beyond_reader_bounds(within.error())) {
    fail("the readers' bounds failed", within.error());
  }
  return 0;
}
