#include "tags/internal/write/mp4_fragments.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tags/internal/walks/image_bytes.h"
#include "tags/internal/walks/mp4_atoms.h"
#include "tags/tag_writer.h"

namespace vedided::tags::internal {
// Named: the module is compiled several sources to a unit.
namespace fragment_offsets {
namespace {

// A fragment index holds an entry of at most 28 bytes a fragment: 16 MiB indexes more than half a
// million fragments, and bounds what is read of a file that claims more.
constexpr uint64_t kMostIndexBytes = 16 * 1024 * 1024;
// A `tfhd` whose flags carry this bit states its fragment's base offset, 8 bytes after its flags.
constexpr uint32_t kBaseDataOffset = 0x000001;
constexpr uint64_t kFullHead = 4;  // a full atom's version and flags

Error audio_would_change() { return Error{std::string(kAudioWouldChange)}; }

// The old file's top-level atoms beside the new file's, which the tag library left in the same
// order and, but for the ones whose tag it changed, of the same sizes.
class TopLevel {
 public:
  TopLevel(std::vector<Mp4Atom> was, std::vector<Mp4Atom> now)
      : was_(std::move(was)), now_(std::move(now)) {}

  bool same_order() const {
    if (was_.size() != now_.size()) return false;
    for (size_t i = 0; i < was_.size(); ++i) {
      if (was_[i].name != now_[i].name) return false;
    }
    return true;
  }
  const std::vector<Mp4Atom>& was() const { return was_; }

  // How far the new file moved the atom `i`.
  int64_t shift(size_t i) const {
    return static_cast<int64_t>(now_[i].start) - static_cast<int64_t>(was_[i].start);
  }
  // The atom of the old file that holds the byte at `offset`, when the new file keeps it whole.
  std::optional<size_t> kept_atom_at(uint64_t offset) const {
    const auto after = std::upper_bound(was_.begin(), was_.end(), offset,
                                        [](uint64_t o, const Mp4Atom& a) { return o < a.start; });
    if (after == was_.begin()) return std::nullopt;
    const size_t i = static_cast<size_t>(after - was_.begin()) - 1;
    if (offset >= was_[i].end || !kept(i)) return std::nullopt;
    return i;
  }
  // Where the new file holds the byte the old one held at `offset`; nothing where it does not keep
  // the atom that held it.
  std::optional<uint64_t> moved(uint64_t offset) const {
    const std::optional<size_t> i = kept_atom_at(offset);
    if (!i) return std::nullopt;
    return static_cast<uint64_t>(static_cast<int64_t>(offset) + shift(*i));
  }

 private:
  bool kept(size_t i) const { return was_[i].end - was_[i].start == now_[i].end - now_[i].start; }
  std::vector<Mp4Atom> was_, now_;
};

// The children of `parent` named `name`.
Result<std::vector<Mp4Atom>> children_named(const ByteImage& image, const Mp4Atom& parent,
                                            std::string_view name) {
  Result<std::vector<Mp4Atom>> children = mp4_children(image, parent);
  if (!children) return std::move(children).take_error();
  std::vector<Mp4Atom> out;
  for (Mp4Atom& child : *children) {
    if (child.name == name && child.end >= child.body) out.push_back(std::move(child));
  }
  return out;
}

// Writes `bytes` at `offset` of the new file.
void put(EditStream& stream, uint64_t offset, const std::string& bytes) {
  stream.seek(static_cast<long>(offset));
  stream.writeBlock(TagLib::ByteVector(bytes.data(), static_cast<unsigned int>(bytes.size())));
}

// Each fragment's base offset (`moof` `traf` `tfhd`), as the old file states it, re-pointed.
Status keep_base_offsets(const ByteImage& was, const TopLevel& top, size_t moof,
                         EditStream& stream) {
  Result<std::vector<Mp4Atom>> trafs = children_named(was, top.was()[moof], "traf");
  if (!trafs) return std::move(trafs).take_error();
  for (const Mp4Atom& traf : *trafs) {
    Result<std::vector<Mp4Atom>> tfhds = children_named(was, traf, "tfhd");
    if (!tfhds) return std::move(tfhds).take_error();
    for (const Mp4Atom& tfhd : *tfhds) {
      // Version and flags, the track, then the base offset.
      Result<std::string> head = image_bytes::read_part(was, tfhd.body, kFullHead + 4 + 8);
      if (!head) return std::move(head).take_error();
      if (head->size() < kFullHead || tfhd.end - tfhd.body < kFullHead + 12) continue;
      if ((image_bytes::be32(*head, 0) & kBaseDataOffset) == 0) continue;
      const uint64_t base = image_bytes::be(*head, kFullHead + 4, 8);
      const std::optional<uint64_t> now = top.moved(base);
      if (!now) return audio_would_change();
      const uint64_t at = tfhd.body + kFullHead + 4;
      put(stream, static_cast<uint64_t>(static_cast<int64_t>(at) + top.shift(moof)),
          image_bytes::be_bytes(*now, 8));
    }
  }
  return ok_status();
}

// The entries of one `tfra` of the fragment index re-pointed at the fragments they named; an index
// too short for the entries it counts is left as it is (no reader can use it).
Status keep_index_entries(const ByteImage& was, const TopLevel& top, size_t mfra,
                          const Mp4Atom& tfra, EditStream& stream) {
  if (tfra.end - tfra.body > kMostIndexBytes) return audio_would_change();
  Result<std::string> body = image_bytes::read_part(was, tfra.body, tfra.end - tfra.body);
  if (!body) return std::move(body).take_error();
  // Version and flags, the track, the widths of the entries' last three numbers, their count.
  constexpr size_t kEntriesAt = 16;
  if (body->size() < kEntriesAt) return ok_status();
  const bool wide = image_bytes::byte_at(*body, 0) == 1;
  const uint32_t widths = image_bytes::be32(*body, 8);
  const size_t number_bytes = ((widths >> 4) & 3) + 1 + ((widths >> 2) & 3) + 1 + (widths & 3) + 1;
  const size_t offset_bytes = wide ? 8 : 4;
  const size_t entry_bytes = 2 * offset_bytes + number_bytes;
  const uint64_t count = image_bytes::be32(*body, 12);
  if (count > (body->size() - kEntriesAt) / entry_bytes) return ok_status();
  std::string entries = body->substr(kEntriesAt, static_cast<size_t>(count) * entry_bytes);
  bool changed = false;
  for (size_t e = 0; e < count; ++e) {
    const size_t at = e * entry_bytes + offset_bytes;  // behind the entry's time
    const uint64_t moof = image_bytes::be(entries, at, offset_bytes);
    // An entry that named no byte the new file keeps named no fragment before either.
    const std::optional<uint64_t> now = top.moved(moof);
    if (!now || *now == moof) continue;
    if (!wide && *now > UINT32_MAX) return audio_would_change();
    entries.replace(at, offset_bytes, image_bytes::be_bytes(*now, offset_bytes));
    changed = true;
  }
  if (changed) {
    put(stream,
        static_cast<uint64_t>(static_cast<int64_t>(tfra.body + kEntriesAt) + top.shift(mfra)),
        entries);
  }
  return ok_status();
}

// A segment index (`sidx`) counts its offsets from its own end: where what it covers moved by
// another distance than the index itself (a `moov` between them grew), its first offset follows;
// a change inside what it covers leaves its sizes untrue.
Status keep_segment_index(const ByteImage& was, const TopLevel& top, size_t sidx,
                          EditStream& stream) {
  const Mp4Atom& atom = top.was()[sidx];
  Result<std::string> head = image_bytes::read_part(was, atom.body, kFullHead + 8 + 16 + 4);
  if (!head) return std::move(head).take_error();
  const bool wide = !head->empty() && image_bytes::byte_at(*head, 0) == 1;
  // Version and flags, the reference id and time scale, the earliest time, the first offset, two
  // reserved bytes, the count of references.
  const size_t offset_bytes = wide ? 8 : 4;
  const size_t first_at = kFullHead + 8 + offset_bytes;
  const size_t count_at = first_at + offset_bytes + 2;
  if (head->size() < count_at + 2) return ok_status();
  const uint64_t first = image_bytes::be(*head, first_at, offset_bytes);
  const uint64_t count = image_bytes::be(*head, count_at, 2);
  constexpr uint64_t kReferenceBytes = 12;
  const uint64_t references_at = atom.body + count_at + 2;
  if (references_at + count * kReferenceBytes > atom.end) return ok_status();
  Result<std::string> references =
      image_bytes::read_part(was, references_at, count * kReferenceBytes);
  if (!references) return std::move(references).take_error();
  uint64_t covered = 0;
  for (uint64_t r = 0; r < count; ++r) {
    covered +=
        image_bytes::be32(*references, static_cast<size_t>(r * kReferenceBytes)) & 0x7fffffff;
  }
  if (covered == 0 || first >= was.size) return ok_status();
  const uint64_t from = atom.end + first;
  // Every top-level atom the covered bytes touch must be kept whole and move by one distance.
  std::optional<int64_t> moved_by;
  for (size_t i = 0; i < top.was().size(); ++i) {
    const Mp4Atom& other = top.was()[i];
    if (other.end <= from || other.start >= from + covered) continue;
    if (!top.kept_atom_at(std::max(from, other.start)) || (moved_by && *moved_by != top.shift(i))) {
      return audio_would_change();
    }
    moved_by = top.shift(i);
  }
  if (!moved_by || *moved_by == top.shift(sidx)) return ok_status();
  const int64_t now = static_cast<int64_t>(first) + *moved_by - top.shift(sidx);
  if (now < 0 || (!wide && now > int64_t{UINT32_MAX})) return audio_would_change();
  put(stream, static_cast<uint64_t>(static_cast<int64_t>(atom.body + first_at) + top.shift(sidx)),
      image_bytes::be_bytes(static_cast<uint64_t>(now), offset_bytes));
  return ok_status();
}

Status keep_all(FileType type, EditStream& stream) {
  if (type != FileType::kMp4) return ok_status();
  const ByteImage was{stream.original_size(), [&](char* out, size_t length, uint64_t offset) {
                        return stream.read_original(out, length, offset);
                      }};
  const ByteImage now{stream.edited_size(), [&](char* out, size_t length, uint64_t offset) {
                        return stream.read_edited(out, length, offset);
                      }};
  Result<std::vector<Mp4Atom>> old_top = mp4_children(was, std::nullopt);
  if (!old_top) return std::move(old_top).take_error();
  const bool fragmented = std::any_of(old_top->begin(), old_top->end(), [](const Mp4Atom& a) {
    return a.name == "moof" || a.name == "mfra" || a.name == "sidx";
  });
  if (!fragmented) return ok_status();
  Result<std::vector<Mp4Atom>> new_top = mp4_children(now, std::nullopt);
  if (!new_top) return std::move(new_top).take_error();
  const TopLevel top(std::move(*old_top), std::move(*new_top));
  if (!top.same_order()) return audio_would_change();
  for (size_t i = 0; i < top.was().size(); ++i) {
    const Mp4Atom& atom = top.was()[i];
    if (atom.end < atom.body) continue;
    if (atom.name == "moof") {
      VEDIDED_RETURN_IF_ERROR(keep_base_offsets(was, top, i, stream));
    } else if (atom.name == "mfra") {
      Result<std::vector<Mp4Atom>> tfras = children_named(was, atom, "tfra");
      if (!tfras) return std::move(tfras).take_error();
      for (const Mp4Atom& tfra : *tfras) {
        VEDIDED_RETURN_IF_ERROR(keep_index_entries(was, top, i, tfra, stream));
      }
    } else if (atom.name == "sidx") {
      VEDIDED_RETURN_IF_ERROR(keep_segment_index(was, top, i, stream));
    }
  }
  return ok_status();
}

}  // namespace
}  // namespace fragment_offsets

Status keep_fragment_offsets(FileType type, EditStream& stream) {
  return fragment_offsets::keep_all(type, stream);
}

}  // namespace vedided::tags::internal
