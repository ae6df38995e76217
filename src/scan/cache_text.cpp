#include "scan/cache_text.h"

#include <charconv>

namespace vedided::scan {
namespace {

// A written record takes a few hundred bytes; room for most of them up front spares the copies
// of a growing buffer.
constexpr std::size_t kTrackBytesEstimate = 640;
// Spare bytes for the members that into_enclosed() puts before the tracks.
constexpr std::size_t kEnclosingRoom = 16 * 1024;
// Records per piece when the text is made on a pool.
constexpr std::size_t kRunRecords = 512;

const library::TrackV2& record_of(const library::TrackV2& t) { return t; }
const library::TrackV2& record_of(const TrackMap::value_type& entry) { return entry.second; }

}  // namespace

std::string CacheText::header(std::uint64_t last_scan) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, last_scan).ptr;
  std::string out = "{\"version\":2,\"lastScan\":";
  out.append(digits, end);
  out += ",\"tracks\":";
  return out;
}

template <class Records>
CacheText CacheText::of_records(const Records& records, std::uint64_t last_scan) {
  CacheText out;
  out.text_ = header(last_scan);
  out.header_size_ = out.text_.size();
  out.text_.reserve(out.header_size_ + 3 + kEnclosingRoom + records.size() * kTrackBytesEstimate);
  out.text_ += '[';
  bool first = true;
  for (const auto& r : records) {
    if (!first) out.text_ += ',';
    first = false;
    record_of(r).serialize(out.text_);
  }
  out.text_ += "]}";
  out.count_ = records.size();
  return out;
}

CacheText CacheText::of_tracks(const TrackMap& tracks, std::uint64_t last_scan, WorkerPool* pool) {
  if (pool == nullptr || pool->threads() < 2 || tracks.size() < 2 * kRunRecords) {
    return of_records(tracks, last_scan);
  }
  // Runs of kRunRecords records, each serialised on its own into a piece of the array.
  std::vector<TrackMap::const_iterator> starts;
  starts.reserve(tracks.size() / kRunRecords + 1);
  std::size_t i = 0;
  for (auto it = tracks.begin(); it != tracks.end(); ++it, ++i) {
    if (i % kRunRecords == 0) starts.push_back(it);
  }
  std::vector<std::string> pieces(starts.size());
  pool->for_each(starts.size(), [&](std::size_t run) {
    std::string& piece = pieces[run];
    piece.reserve(kRunRecords * kTrackBytesEstimate);
    auto it = starts[run];
    const auto end = run + 1 < starts.size() ? starts[run + 1] : tracks.end();
    for (bool first = true; it != end; ++it, first = false) {
      if (!first || run > 0) piece += ',';
      it->second.serialize(piece);
    }
  });

  CacheText out;
  out.text_ = header(last_scan);
  out.header_size_ = out.text_.size();
  // Room for a longer header too (the reply's), so that into_enclosed() keeps the buffer.
  std::size_t bytes = out.header_size_ + 3 + kEnclosingRoom;
  for (const std::string& piece : pieces) bytes += piece.size();
  out.text_.reserve(bytes);
  out.text_ += '[';
  for (std::string& piece : pieces) {
    out.text_ += piece;
    std::string().swap(piece);  // each piece goes as soon as it is copied
  }
  out.text_ += "]}";
  out.count_ = tracks.size();
  return out;
}

CacheText CacheText::of_tracks(const std::vector<library::TrackV2>& tracks,
                               std::uint64_t last_scan) {
  return of_records(tracks, last_scan);
}

void CacheText::set_last_scan(std::uint64_t last_scan) {
  // A header of the same length is overwritten in place; the tracks move only when it differs.
  const std::string head = header(last_scan);
  text_.replace(0, header_size_, head);
  header_size_ = head.size();
}

std::string_view CacheText::tracks_array() const {
  // Between the header and the object's closing brace.
  return std::string_view(text_).substr(header_size_, text_.size() - header_size_ - 1);
}

std::string CacheText::into_enclosed(std::string_view prefix, std::string_view suffix) && {
  std::string out = std::move(text_);
  out.pop_back();  // the object's closing brace
  out.replace(0, header_size_, prefix);
  out += suffix;
  text_.clear();
  header_size_ = 0;
  count_ = 0;
  return out;
}

}  // namespace vedided::scan
