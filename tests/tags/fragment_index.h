// What a fragmented MP4 file's offsets point at, read from its bytes for tests that hold a saved
// file against the file it was: each entry of the fragment index (`mfra` `tfra`, 32- and 64-bit)
// as the place of the fragment (`moof`) it names among the file's fragments, each fragment's
// stated base offset (`tfhd`) as its distance from the fragment's start, and a segment index's
// first offset (`sidx`) as the top-level atom it lands on. A save keeps the index right when
// these are the same before and after.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace vedided::tags::testing {

struct FragmentOffsets {
  // Each index entry: which fragment (by place among the top-level moofs) it names, or -1 when
  // its offset is the start of none.
  std::vector<long> index_entries;
  // Each stated base offset less the start of the fragment that states it.
  std::vector<int64_t> base_offsets;
  // The top-level atom (by place) each segment index's first offset lands on, -1 for none.
  std::vector<long> segment_starts;
  size_t fragments = 0;

  bool operator==(const FragmentOffsets&) const = default;
};

namespace fragment_detail {

inline uint64_t be(std::string_view b, size_t at, size_t n) {
  uint64_t v = 0;
  for (size_t i = 0; i < n && at + i < b.size(); ++i) {
    v = v << 8 | static_cast<unsigned char>(b[at + i]);
  }
  return v;
}

struct Box {
  std::string name;
  uint64_t start = 0, body = 0, end = 0;
};

inline std::vector<Box> boxes(std::string_view b, uint64_t from, uint64_t to) {
  std::vector<Box> out;
  for (uint64_t at = from; at + 8 <= to;) {
    uint64_t size = be(b, at, 4);
    uint64_t body = at + 8;
    if (size == 1) {
      size = be(b, at + 8, 8);
      body = at + 16;
    } else if (size == 0) {
      size = to - at;
    }
    if (size < body - at || at + size > to) break;
    out.push_back({std::string(b.substr(at + 4, 4)), at, body, at + size});
    at += size;
  }
  return out;
}

inline std::vector<Box> named(std::string_view b, const Box& in, std::string_view name) {
  std::vector<Box> out;
  for (const Box& c : boxes(b, in.body, in.end)) {
    if (c.name == name) out.push_back(c);
  }
  return out;
}

}  // namespace fragment_detail

inline FragmentOffsets fragment_offsets(std::string_view b) {
  using namespace fragment_detail;
  FragmentOffsets out;
  const std::vector<Box> top = boxes(b, 0, b.size());
  std::vector<uint64_t> moofs;
  for (const Box& box : top) {
    if (box.name == "moof") moofs.push_back(box.start);
  }
  out.fragments = moofs.size();
  auto fragment_at = [&](uint64_t offset) -> long {
    for (size_t i = 0; i < moofs.size(); ++i) {
      if (moofs[i] == offset) return static_cast<long>(i);
    }
    return -1;
  };
  for (const Box& box : top) {
    if (box.name == "moof") {
      for (const Box& traf : named(b, box, "traf")) {
        for (const Box& tfhd : named(b, traf, "tfhd")) {
          if ((be(b, tfhd.body, 4) & 1) == 0) continue;
          out.base_offsets.push_back(static_cast<int64_t>(be(b, tfhd.body + 8, 8)) -
                                     static_cast<int64_t>(box.start));
        }
      }
    } else if (box.name == "mfra") {
      for (const Box& tfra : named(b, box, "tfra")) {
        const bool wide = be(b, tfra.body, 1) == 1;
        const uint64_t widths = be(b, tfra.body + 8, 4);
        const uint64_t numbers = ((widths >> 4) & 3) + ((widths >> 2) & 3) + (widths & 3) + 3;
        const uint64_t offset_bytes = wide ? 8 : 4;
        const uint64_t count = be(b, tfra.body + 12, 4);
        for (uint64_t e = 0; e < count; ++e) {
          const uint64_t at = tfra.body + 16 + e * (2 * offset_bytes + numbers) + offset_bytes;
          out.index_entries.push_back(fragment_at(be(b, at, offset_bytes)));
        }
      }
    } else if (box.name == "sidx") {
      const bool wide = be(b, box.body, 1) == 1;
      const uint64_t first = be(b, box.body + 12 + (wide ? 8 : 4), wide ? 8 : 4);
      long landed = -1;
      for (size_t i = 0; i < top.size(); ++i) {
        if (top[i].start == box.end + first) landed = static_cast<long>(i);
      }
      out.segment_starts.push_back(landed);
    }
  }
  return out;
}

// As a failed comparison shows it.
inline void PrintTo(const FragmentOffsets& o, std::ostream* os) {
  auto list = [&](const char* name, const auto& values) {
    *os << name << " [";
    for (const auto& v : values) *os << " " << v;
    *os << " ] ";
  };
  *os << o.fragments << " fragments; ";
  list("index entries", o.index_entries);
  list("base offsets", o.base_offsets);
  list("segment starts", o.segment_starts);
}

}  // namespace vedided::tags::testing
