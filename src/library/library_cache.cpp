#include "library/library_cache.h"

#include <sys/mman.h>

#include <cstdint>

namespace vedided::library {
namespace {

constexpr std::size_t kTrackBytesEstimate = 256;

// The reserved track list is one large block that the parse fills front to back. Huge pages make
// its first touch far cheaper where every small page fault is costly (virtual machines); the
// advice changes nothing else about the memory, and a refusal is harmless.
void advise_huge_pages(const void* block, std::size_t bytes) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t begin = (start + kHuge - 1) & ~(kHuge - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHuge - 1);
  if (end > begin) (void)::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// `text` is followed by a NUL byte (a std::string's or a file buffer's text).
Result<LibraryCacheV2> read_cache(std::string_view text) {
  LibraryCacheV2 out;
  // Room for the tracks up front, so that the list is not moved while it grows: a written track
  // takes a few hundred bytes, and capacity that is never filled only claims address space.
  out.tracks.reserve(text.size() / kTrackBytesEstimate);
  advise_huge_pages(out.tracks.data(), out.tracks.capacity() * sizeof(TrackV2));
  std::string error;
  if (!json::read_text_into(text, /*nul_terminated=*/true,
                            json::Target{&json::Codec<LibraryCacheV2>::ops, &out}, {}, error,
                            &json::reset_to_default<LibraryCacheV2>)) {
    return make_error(std::move(error));
  }
  return out;
}

}  // namespace

const json::Record& LibraryCacheV2::json_record() {
  static const json::Record r(
      "LibraryCacheV2", {
                            json::field<&LibraryCacheV2::version>("version", json::kRequired),
                            json::field<&LibraryCacheV2::last_scan>("lastScan", json::kRequired),
                            json::field<&LibraryCacheV2::tracks>("tracks", json::kRequired),
                            json::field<&LibraryCacheV2::acoust_index>(
                                "acoustIndex", json::kOptional, json::kOmitIfAbsent),
                        });
  return r;
}

void LibraryCacheV2::serialize(std::string& out) const { json::append_text(out, *this); }

Result<LibraryCacheV2> LibraryCacheV2::deserialize(const std::string& text) {
  return read_cache(text);
}

Result<LibraryCacheV2> LibraryCacheV2::deserialize_nul_terminated(std::string_view text) {
  return read_cache(text);
}

void rebuild_acoust_index(LibraryCacheV2& cache) {
  // The old entries are dropped first, so that the new ones reuse their memory.
  AcoustIndex& index = cache.acoust_index ? *cache.acoust_index : cache.acoust_index.emplace();
  index.clear();
  index.reserve(cache.tracks.size());
  for (std::size_t i = 0; i < cache.tracks.size(); ++i) {
    const std::string& id = cache.tracks[i].acoust_id;
    if (!id.empty()) index[id].push_back(i);
  }
}

std::vector<const TrackV2*> collect_index_tracks(const std::vector<std::uint64_t>& positions,
                                                 const std::vector<TrackV2>& tracks) {
  std::vector<const TrackV2*> out;
  out.reserve(positions.size());
  for (std::uint64_t p : positions) {
    if (p < tracks.size()) out.push_back(&tracks[static_cast<std::size_t>(p)]);
  }
  return out;
}

std::vector<const TrackV2*> tracks_for_acoust_id(const LibraryCacheV2& cache,
                                                 std::string_view acoust_id) {
  if (!cache.acoust_index) return {};
  auto it = cache.acoust_index->find(std::string(acoust_id));
  if (it == cache.acoust_index->end()) return {};
  return collect_index_tracks(it->second, cache.tracks);
}

std::vector<std::vector<const TrackV2*>> acoust_id_groups(const LibraryCacheV2& cache) {
  std::vector<std::vector<const TrackV2*>> groups;
  if (!cache.acoust_index) return groups;
  for (const auto& [id, positions] : *cache.acoust_index) {
    if (positions.size() < 2) continue;
    std::vector<const TrackV2*> tracks = collect_index_tracks(positions, cache.tracks);
    if (tracks.size() >= 2) groups.push_back(std::move(tracks));
  }
  return groups;
}

}  // namespace vedided::library
