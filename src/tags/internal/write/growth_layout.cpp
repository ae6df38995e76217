#include "tags/internal/write/growth_layout.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "tags/internal/walks/image_bytes.h"
#include "tags/internal/walks/mp4_atoms.h"
#include "tags/internal/walks/riff_chunks.h"
#include "tags/internal/write/uncut_block.h"

namespace vedided::tags::internal {
namespace {

using Found = std::optional<GrowthPlan>;
using Piece = EditStream::Piece;
using Step = GrowthPlan::Step;

constexpr uint64_t kChunkHead = 8;  // a chunk's or an atom's head: its name and its 32-bit size
constexpr uint64_t kSizeField = 4;
// Top-level atoms looked at: far more than any file has.
constexpr size_t kMostAtoms = 4096;

std::string size_bytes(uint64_t v, bool big_endian) {
  return big_endian ? image_bytes::be_bytes(v, 4) : image_bytes::le_bytes(v, 4);
}

uint64_t size_at(const char* p, bool big_endian) {
  const std::string_view b(p, 4);
  return big_endian ? image_bytes::be32(b, 0) : image_bytes::le32(b, 0);
}

Result<std::string> old_bytes(const EditStream& s, uint64_t at, uint64_t length) {
  std::string out(static_cast<size_t>(length), '\0');
  if (const int err = s.read_original(out.data(), out.size(), at)) return errno_error(err);
  return out;
}

// The old file as the walks read it.
ByteImage original_image(const EditStream& s) {
  return ByteImage{s.original_size(), [&s](char* out, size_t length, uint64_t offset) {
                     return s.read_original(out, length, offset);
                   }};
}

Result<std::string> new_bytes(const EditStream& s, uint64_t at, uint64_t length) {
  std::string out(static_cast<size_t>(length), '\0');
  if (const int err = s.read_edited(out.data(), out.size(), at)) return errno_error(err);
  return out;
}

// Where the tag library's new file stops being the old file's bytes in their place; the
// container's size (the 4 bytes from 4) aside when `size_field`.
uint64_t departure(const EditStream& s, bool size_field) {
  for (const Piece& p : s.pieces()) {
    if (p.buffer == EditStream::kOriginal && p.source == p.start) continue;
    if (size_field && p.buffer != EditStream::kOriginal && p.start >= kSizeField &&
        p.start + p.length <= 2 * kSizeField) {
      continue;
    }
    return p.start;
  }
  return s.edited_size();
}

// The old file again from `at` to its end, as it was.
void put_old_back(EditStream& s, uint64_t at) {
  s.truncate(static_cast<long>(at));
  s.put(at, std::vector<Piece>{Piece{0, s.original_size() - at, at, EditStream::kOriginal}});
}

// --- WAV and AIFF -------------------------------------------------------------------------------

Result<Found> chunk_growth(EditStream& s, bool big_endian) {
  const uint64_t old_size = s.original_size(), new_size = s.edited_size();
  if (new_size <= old_size || old_size < 12) return Found();
  const ByteImage image = original_image(s);
  Result<RiffWalk> walked = RiffWalk::of(image, big_endian);
  if (!walked) return std::move(walked).take_error();
  RiffWalk& walk = *walked;
  const RiffHead& form = walk.head();
  if (big_endian ? !form.aiff() || (form.form != "AIFF" && form.form != "AIFC")
                 : form.id != "RIFF" || form.form != "WAVE") {
    return Found();
  }
  // Chunks behind the container's stated end are read by some readers and not by others; the
  // size the steps write would bring them into view of the others part way. Such a file is
  // saved as a whole.
  if (form.stated_end && *form.stated_end < old_size) return Found();
  // Where the tag library's change starts: at the old ID3 chunk, the last one, or at the end.
  const uint64_t p = departure(s, /*size_field=*/true);
  if (p < 12 || p > old_size) return Found();
  uint64_t at = 12;        // behind the last chunk before the change
  bool lacks_pad = false;  // that chunk is odd and the file ends before its pad byte
  RiffChunk chunk;
  bool at_change = false;  // a chunk starts where the change does
  for (;;) {
    Result<bool> more = walk.next(chunk);
    if (!more) return std::move(more).take_error();
    if (!*more) break;
    if (chunk.head >= p) {
      at_change = chunk.head == p;
      break;
    }
    if (chunk.end > p) return Found();  // the change starts inside a chunk
    at = chunk.end;
    lacks_pad = (chunk.size & 1) != 0 && chunk.end == chunk.body() + chunk.size;
  }
  bool old_tag = false;
  if (at_change) {
    // The old ID3 chunk, the last one, ending with the file behind its pad byte.
    old_tag = text::to_lower(chunk.id) == "id3 " &&
              chunk.body() + chunk.size + (chunk.size & 1) == old_size;
    if (!old_tag) return Found();
  } else if (p != old_size || at != old_size) {
    return Found();
  }
  // The new chunk, behind the pad byte the tag library gives a last chunk of odd size.
  const uint64_t q = p + (!old_tag && lacks_pad ? 1 : 0);
  if (q + kChunkHead > new_size) return Found();
  Result<std::string> added_head = new_bytes(s, p, q - p + kChunkHead);
  if (!added_head) return std::move(added_head).take_error();
  const uint64_t size = size_at(added_head->data() + (q - p) + 4, big_endian);
  if ((q > p && (*added_head)[0] != '\0') ||
      text::to_lower(added_head->substr(static_cast<size_t>(q - p), 4)) != "id3 " ||
      q + kChunkHead + size + (size & 1) != new_size) {
    return Found();
  }
  const uint64_t chunk_length = new_size - q;
  const std::vector<Piece> added = s.pieces_in(q, chunk_length);
  // The wrapper's head, past the old end; the new chunk behind it.
  const uint64_t wrapper = old_tag ? old_size : q;
  const uint64_t end = wrapper + kChunkHead + chunk_length;
  const uint64_t switched = old_tag ? p : wrapper + kSizeField;
  const uint64_t switch_length = old_tag ? kChunkHead : kSizeField;
  if (end - kChunkHead > UINT32_MAX || !same_block(switched, switched + switch_length))
    return Found();
  // Written first: everything past the old end (a pad byte, the wrapper, the new chunk).
  GrowthPlan plan;
  plan.steps = {Step{old_size, end - old_size, /*unread=*/true}, Step{kSizeField, kSizeField},
                Step{switched, switch_length}};
  if (old_tag) {
    put_old_back(s, p);
    // After the switch the old chunk and the wrapper's head are one JUNK chunk.
    s.put(p, "JUNK" + size_bytes(old_size - p, big_endian));
    s.put(wrapper, "JUNK" + size_bytes(chunk_length, big_endian));
  } else {
    s.truncate(static_cast<long>(q));
    // Empty once switched; until then it holds the new chunk.
    s.put(wrapper, "JUNK" + size_bytes(0, big_endian));
    plan.provisional.push_back({wrapper + kSizeField, size_bytes(chunk_length, big_endian)});
  }
  s.put(wrapper + kChunkHead, added);
  s.put(kSizeField, size_bytes(end - kChunkHead, big_endian));
  return Found(std::move(plan));
}

// --- MP4 ----------------------------------------------------------------------------------------

struct Atom {
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string type;
  bool wide = false;  // its size in 64 bits behind the head
};

// The old file's top-level atoms, end to end up to its end, each with a size of its own (an atom
// of size 0, which runs to the end of the file, would cover whatever grows behind it); nothing
// when they are not so.
Result<std::optional<std::vector<Atom>>> top_level_atoms(const EditStream& s) {
  using Atoms = std::optional<std::vector<Atom>>;
  const ByteImage image = original_image(s);
  Result<std::vector<Mp4Atom>> listed = mp4_children(image, std::nullopt, kMostAtoms + 1);
  if (!listed) return std::move(listed).take_error();
  std::vector<Atom> atoms;
  uint64_t at = 0;
  for (const Mp4Atom& a : *listed) {
    if (a.start != at || a.end < a.body || a.end > image.size || atoms.size() == kMostAtoms) {
      return Atoms();
    }
    atoms.push_back(Atom{a.start, a.end - a.start, a.name, a.body - a.start > kChunkHead});
    at = a.end;
  }
  if (atoms.empty() || at != image.size) return Atoms();
  Result<std::string> last = old_bytes(s, atoms.back().offset, kSizeField);
  if (!last) return std::move(last).take_error();
  if (size_at(last->data(), true) == 0) return Atoms();
  return Atoms(std::move(atoms));
}

Result<Found> atom_growth(EditStream& s) {
  const uint64_t old_size = s.original_size(), new_size = s.edited_size();
  Result<std::optional<std::vector<Atom>>> listed = top_level_atoms(s);
  if (!listed) return std::move(listed).take_error();
  if (!*listed) return Found();
  const std::vector<Atom>& atoms = **listed;
  size_t moov = 0;
  while (moov < atoms.size() && atoms[moov].type != "moov") ++moov;
  if (moov == atoms.size() || atoms[moov].wide) return Found();
  // The free atoms right before the moov and those behind it, up to the end: the room it may
  // grow into, each run of them end to end.
  size_t first = moov;
  while (first > 0 && atoms[first - 1].type == "free") --first;
  for (size_t i = moov + 1; i < atoms.size(); ++i) {
    if (atoms[i].type != "free") return Found();
  }
  // The tag library's new file: the old one up to the moov, the new moov, then the old free atoms
  // behind it.
  const uint64_t p = atoms[moov].offset;
  const uint64_t behind = old_size - (p + atoms[moov].size);
  if (!s.keeps_original(0, p, 0) || new_size < p + kChunkHead) return Found();
  Result<std::string> head = new_bytes(s, p, kChunkHead);
  if (!head) return std::move(head).take_error();
  const uint64_t grown = size_at(head->data(), true);
  if (head->substr(4, 4) != "moov" || grown <= atoms[moov].size || grown > UINT32_MAX ||
      new_size != p + grown + behind ||
      !s.keeps_original(p + grown, behind, p + atoms[moov].size)) {
    return Found();
  }
  // Where the new moov goes: the first free atoms end to end (in a run before or behind the moov)
  // that hold it exactly or with room for a free atom's head over the rest; else past the end.
  uint64_t to = old_size, room = 0;
  size_t joined = 0;  // free atoms taken together
  for (size_t from = first; from < atoms.size() && joined == 0; ++from) {
    uint64_t total = 0;
    for (size_t i = from; i < atoms.size() && atoms[i].type == "free" && !atoms[i].wide; ++i) {
      total += atoms[i].size;
      if (total > UINT32_MAX) break;
      if (total == grown || total >= grown + kChunkHead) {
        to = atoms[from].offset;
        room = total;
        joined = i - from + 1;
        break;
      }
    }
  }
  const uint64_t hidden = p + kSizeField;
  if (!same_block(to, to + kChunkHead) || !same_block(hidden, hidden + kSizeField)) return Found();
  const std::vector<Piece> added = s.pieces_in(p, grown);
  put_old_back(s, p);
  s.put(to, added);
  GrowthPlan plan;
  // Free atoms taken together become one first: another free atom's size in the first one's head.
  if (joined > 1) {
    plan.steps.push_back(Step{to, kSizeField});
    plan.provisional.push_back({to, size_bytes(room, true)});
  }
  uint64_t prepared = grown - kChunkHead;
  if (room > grown) {
    s.put(to + grown, size_bytes(room - grown, true) + "free");
    prepared += kChunkHead;
  }
  s.put(hidden, "free");
  plan.steps.push_back(Step{to + kChunkHead, prepared, /*unread=*/true});
  plan.steps.push_back(Step{to, kChunkHead});
  plan.steps.push_back(Step{hidden, kSizeField});
  return Found(std::move(plan));
}

}  // namespace

Result<std::optional<GrowthPlan>> lay_out_growth(FileType type, EditStream& stream) {
  switch (type) {
    case FileType::kWav:
      return chunk_growth(stream, /*big_endian=*/false);
    case FileType::kAiff:
      return chunk_growth(stream, /*big_endian=*/true);
    case FileType::kMp4:
      return atom_growth(stream);
    default:
      return Found();
  }
}

}  // namespace vedided::tags::internal
