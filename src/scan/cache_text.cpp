#include "scan/cache_text.h"

#include <charconv>

namespace vedided::scan {
namespace {

// A written record takes a few hundred bytes; room for most of them up front spares the copies
// of a growing buffer.
constexpr std::size_t kTrackBytesEstimate = 640;
// Records per piece when the text is made on a pool.
constexpr std::size_t kRunRecords = 512;

const library::TrackV2& record_of(const library::TrackV2& t) { return t; }
const library::TrackV2& record_of(const TrackMap::value_type& entry) { return entry.second; }

bool in_runs(WorkerPool* pool, std::size_t count) {
  return pool != nullptr && pool->threads() >= 2 && count >= 2 * kRunRecords;
}

// The records of [begin, end), `count` of them, as the inside of a JSON array: runs of
// kRunRecords records are each written by `write` into a piece of their own on the pool's
// workers, then joined in order into `out`.
template <class Iterator, class Write>
void append_in_runs(std::string& out, Iterator begin, Iterator end, std::size_t count,
                    WorkerPool& pool, Write write) {
  std::vector<Iterator> starts;
  starts.reserve(count / kRunRecords + 1);
  std::size_t i = 0;
  for (auto it = begin; it != end; ++it, ++i) {
    if (i % kRunRecords == 0) starts.push_back(it);
  }
  std::vector<std::string> pieces(starts.size());
  pool.for_each(starts.size(), [&](std::size_t run) {
    std::string& piece = pieces[run];
    piece.reserve(kRunRecords * kTrackBytesEstimate);
    auto it = starts[run];
    const auto last = run + 1 < starts.size() ? starts[run + 1] : end;
    for (bool first = true; it != last; ++it, first = false) {
      if (!first || run > 0) piece += ',';
      write(record_of(*it), piece);
    }
  });
  std::size_t bytes = out.size();
  for (const std::string& piece : pieces) bytes += piece.size();
  out.reserve(bytes + 2);
  for (std::string& piece : pieces) {
    out += piece;
    std::string().swap(piece);  // each piece goes as soon as it is copied
  }
}

template <class Records, class Write>
void append_one_by_one(std::string& out, const Records& records, Write write) {
  out.reserve(out.size() + 2 + records.size() * kTrackBytesEstimate);
  bool first = true;
  for (const auto& r : records) {
    if (!first) out += ',';
    first = false;
    write(record_of(r), out);
  }
}

void write_stored(const library::TrackV2& t, std::string& out) { t.serialize(out); }
void write_value_form(const library::TrackV2& t, std::string& out) { t.serialize_value_form(out); }

}  // namespace

void append_value_form_array(std::string& out, const std::vector<library::TrackV2>& tracks,
                             WorkerPool* pool) {
  out += '[';
  if (in_runs(pool, tracks.size())) {
    append_in_runs(out, tracks.begin(), tracks.end(), tracks.size(), *pool, write_value_form);
  } else {
    append_one_by_one(out, tracks, write_value_form);
  }
  out += ']';
}

std::string CacheText::header(std::uint64_t last_scan) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, last_scan).ptr;
  std::string out = "{\"version\":2,\"lastScan\":";
  out.append(digits, end);
  out += ",\"tracks\":";
  return out;
}

template <class Records>
CacheText CacheText::of_records(const Records& records, std::uint64_t last_scan, WorkerPool* pool) {
  CacheText out;
  out.text_ = header(last_scan);
  out.header_size_ = out.text_.size();
  out.text_ += '[';
  if (in_runs(pool, records.size())) {
    append_in_runs(out.text_, records.begin(), records.end(), records.size(), *pool, write_stored);
  } else {
    append_one_by_one(out.text_, records, write_stored);
  }
  out.text_ += "]}";
  out.count_ = records.size();
  return out;
}

CacheText CacheText::of_tracks(const TrackMap& tracks, std::uint64_t last_scan, WorkerPool* pool) {
  return of_records(tracks, last_scan, pool);
}

CacheText CacheText::of_tracks(const std::vector<library::TrackV2>& tracks,
                               std::uint64_t last_scan) {
  return of_records(tracks, last_scan, nullptr);
}

void CacheText::set_last_scan(std::uint64_t last_scan) {
  // A header of the same length is overwritten in place; the tracks move only when it differs.
  const std::string head = header(last_scan);
  text_.replace(0, header_size_, head);
  header_size_ = head.size();
}

}  // namespace vedided::scan
