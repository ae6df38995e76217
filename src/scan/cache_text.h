// The compact text of `_data/library.json` as the scan writes it, {"version":2,"lastScan":N,
// "tracks":[...]} without acoustIndex: the same bytes as LibraryCacheV2::serialize of those
// records. It is made once per save; a later write of the same records with another lastScan
// reuses its tracks' bytes instead of serialising the records again. Plain value with one owner;
// any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "library/track.h"
#include "scan/scan_env.h"
#include "scan/working_map.h"

namespace vedided::scan {

class CacheText {
 public:
  // The records in the map's order. With a pool, runs of records are serialised on its workers
  // and joined in order (the caller must be the one thread using the pool).
  static CacheText of_tracks(const TrackMap& tracks, std::uint64_t last_scan,
                             WorkerPool* pool = nullptr);
  static CacheText of_tracks(const std::vector<library::TrackV2>& tracks, std::uint64_t last_scan);

  // Gives the text another lastScan; the tracks' bytes stay where they are.
  void set_last_scan(std::uint64_t last_scan);

  std::string_view bytes() const { return text_; }
  std::size_t track_count() const { return count_; }

 private:
  CacheText() = default;
  static std::string header(std::uint64_t last_scan);
  template <class Records>
  static CacheText of_records(const Records& records, std::uint64_t last_scan, WorkerPool* pool);

  std::string text_;
  std::size_t header_size_ = 0;  // the bytes before the tracks array
  std::size_t count_ = 0;
};

// Appends the compact JSON array of the records in their value form (keys in byte order), as the
// scan's reply embeds them. With a pool, runs of records are serialised on its workers (the
// caller must be the one thread using the pool).
void append_value_form_array(std::string& out, const std::vector<library::TrackV2>& tracks,
                             WorkerPool* pool = nullptr);

}  // namespace vedided::scan
