// Reading and writing a library-cache-shaped document: 50,000 track records of 30 keys.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/json/json.h"
#include "support/warm_allocator_main.h"

namespace {

using namespace vedided::json;

// Measures the JSON layer on a generated library, reading it from text and from a parsed value,
// and writing it in the default and the pretty layout. Track and Library each describe their keys
// in a static json_record, the table through which the reader and writer reach the members.
// make_library fills the records from the track number alone, so each run works on the same
// document. The benchmarks share one constant Library, and the reading ones turn it into their
// input before the timed loop.
struct Track {
  std::string id, name, rel_path, abs_path;
  std::uint64_t size = 0, last_modified = 0;
  std::string file_hash, acoust_id;
  // An empty optional is not the same as zero or an empty string: a duration of 0.0 is still a
  // value. The optional members all carry kOptional and kOmitIfAbsent in the table below; the
  // plain ones do not.
  std::optional<double> duration;
  std::optional<std::string> format;
  std::optional<std::uint32_t> bitrate;
  std::optional<std::string> title, artist, album, year, genre;
  std::optional<std::uint32_t> track_number;
  std::optional<std::string> country, artist_type, artist_gender;
  std::string source;
  std::int32_t version = 0;
  std::optional<std::uint64_t> system_modified_at;
  bool is_virtual_track = false;
  std::optional<std::string> source_file_path, cue_file_path;
  std::optional<std::uint32_t> track_index;
  std::optional<double> start_time, end_time;
  bool has_lyric = false;

  static const Record& json_record() {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid. A member without an entry here takes no part in reading or writing, and the key
    // need not match the member's name: rel_path is "relPath".
    static const Record r(
        "Track", {field<&Track::id>("id"),
                  field<&Track::name>("name"),
                  field<&Track::rel_path>("relPath"),
                  field<&Track::abs_path>("absPath"),
                  field<&Track::size>("size"),
                  field<&Track::last_modified>("lastModified"),
                  field<&Track::file_hash>("fileHash"),
                  field<&Track::acoust_id>("acoustId"),
                  field<&Track::duration>("duration", kOptional, kOmitIfAbsent),
                  field<&Track::format>("format", kOptional, kOmitIfAbsent),
                  field<&Track::bitrate>("bitrate", kOptional, kOmitIfAbsent),
                  field<&Track::title>("title", kOptional, kOmitIfAbsent),
                  field<&Track::artist>("artist", kOptional, kOmitIfAbsent),
                  field<&Track::album>("album", kOptional, kOmitIfAbsent),
                  field<&Track::year>("year", kOptional, kOmitIfAbsent),
                  field<&Track::genre>("genre", kOptional, kOmitIfAbsent),
                  field<&Track::track_number>("trackNumber", kOptional, kOmitIfAbsent),
                  field<&Track::country>("country", kOptional, kOmitIfAbsent),
                  field<&Track::artist_type>("artistType", kOptional, kOmitIfAbsent),
                  field<&Track::artist_gender>("artistGender", kOptional, kOmitIfAbsent),
                  field<&Track::source>("source"),
                  field<&Track::version>("version"),
                  field<&Track::system_modified_at>("systemModifiedAt", kOptional, kOmitIfAbsent),
                  field<&Track::is_virtual_track>("isVirtualTrack", kDefaulted),
                  field<&Track::source_file_path>("sourceFilePath", kOptional, kOmitIfAbsent),
                  field<&Track::cue_file_path>("cueFilePath", kOptional, kOmitIfAbsent),
                  field<&Track::track_index>("trackIndex", kOptional, kOmitIfAbsent),
                  field<&Track::start_time>("startTime", kOptional, kOmitIfAbsent),
                  field<&Track::end_time>("endTime", kOptional, kOmitIfAbsent),
                  field<&Track::has_lyric>("hasLyric", kDefaulted)});
    return r;
  }
};

struct Library {
  std::int32_t version = 2;
  std::uint64_t last_scan = 0;
  std::vector<Track> tracks;

  static const Record& json_record() {
    static const Record r(
        "Library", {field<&Library::version>("version"), field<&Library::last_scan>("lastScan"),
                    field<&Library::tracks>("tracks")});
    return r;
  }
};

std::string hex(std::uint64_t seed, int len) {
  static const char kHex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < len; ++i) {
    // One step of a linear congruential generator; the unsigned arithmetic wraps modulo 2^64 by
    // definition. The same seed therefore gives the same digits on each run.
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    // The digit comes from bits 59 to 62, since the low bits of such a generator repeat after
    // short periods. Seed 0 steps to 1442695040888963407, which shifted right by 59 is 2, so the
    // string starts with "2"; seed 1 gives 13 and starts with "d".
    s.push_back(kHex[(seed >> 59) & 15]);
  }
  return s;
}

Library make_library(int count) {
  Library lib;
  lib.last_scan = 1700000000000;
  lib.tracks.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    // A new Track for each pass, so the optionals that are set only for virtual tracks stay empty
    // on the others.
    Track t;
    const std::string n = std::to_string(i);
    t.id = hex(i, 32);
    // The escapes are two three-byte UTF-8 characters, so names and paths are not pure ASCII. A
    // hex escape takes in all the hex digits that follow, and the dot is what ends the last one; a
    // digit or a letter from a to f there would change it.
    t.name = "Track " + n + " \xE6\x98\x9F\xE7\xA9\xBA.flac";
    // 300 artists and 40 albums combine into 600 different folders, as the pairs repeat every 600
    // tracks: track 340 is in "Artist 40/Album 20", and so is track 940.
    t.rel_path =
        "Artist " + std::to_string(i % 300) + "/Album " + std::to_string(i % 40) + "/" + t.name;
    t.abs_path = "/home/user/Music/" + t.rel_path;
    t.size = 30000000ull + static_cast<std::uint64_t>(i) * 977;
    t.last_modified = 1690000000000ull + static_cast<std::uint64_t>(i);
    // The offsets keep the seeds of the three hex strings in separate ranges for 50,000 tracks, so
    // the id, file hash and acoustic id of the library never start from the same seed.
    t.file_hash = hex(i + 1000003, 64);
    t.acoust_id = hex(i + 2000003, 64);
    // The remainder is taken before the multiplication, so durations run from 180.0 to 311.52 in
    // 97 steps; track 10 gets 193.7. Most have a fraction, which gives the number code more than
    // whole values to handle.
    t.duration = 180.0 + i % 97 * 1.37;
    t.format = "flac";
    t.bitrate = 900 + i % 50;
    t.title = "Song title number " + n;
    t.artist = "Artist " + std::to_string(i % 300);
    t.album = "Album " + std::to_string(i % 40);
    // Uses the same remainder as the album, so an album name always goes with one year: "Album 20"
    // with "2000".
    t.year = std::to_string(1980 + i % 40);
    t.genre = "Pop";
    t.track_number = static_cast<std::uint32_t>(i % 20 + 1);
    t.country = "CN";
    t.artist_type = "group";
    t.artist_gender = "mixed";
    t.source = "scanned";
    t.version = 2;
    t.system_modified_at = 1695000000000ull + static_cast<std::uint64_t>(i);
    t.is_virtual_track = (i % 10 == 0);
    // One track in ten gets these five members; the other 45,000 leave them empty, so both cases
    // of an optional field are measured.
    if (t.is_virtual_track) {
      t.source_file_path = t.abs_path;
      t.cue_file_path = t.abs_path + ".cue";
      t.track_index = 3;
      t.start_time = 123.45;
      t.end_time = 345.6;
    }
    t.has_lyric = (i % 3 == 0);
    lib.tracks.push_back(std::move(t));
  }
  return lib;
}

const Library& library() {
  static const Library lib = make_library(50000);
  return lib;
}

void BM_ReadLibrary(benchmark::State& state) {
  const std::string text = write_text(library());
  for (auto _ : state) {
    // r is destroyed at the end of each pass, so the time includes freeing the tracks as well as
    // reading them.
    auto r = read_text<Library>(text);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
  // Total bytes over all passes, from which the library works out the throughput.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["doc_MB"] = static_cast<double>(text.size()) / 1e6;
}
BENCHMARK(BM_ReadLibrary)->Unit(benchmark::kMillisecond);

// Starts from a JSON tree built once before the loop, so no text is parsed in the timed part.
// There is no text length to count either, so only the time is reported.
void BM_ReadLibraryValue(benchmark::State& state) {
  const nlohmann::json value = to_value(library());
  for (auto _ : state) {
    auto r = read_value<Library>(value);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
    benchmark::DoNotOptimize(r);
  }
}
BENCHMARK(BM_ReadLibraryValue)->Unit(benchmark::kMillisecond);

void BM_WriteLibrary(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write_text(library());
    // The length is known only once the text is made. Each pass writes the same library, so the
    // last length holds for them all.
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteLibrary)->Unit(benchmark::kMillisecond);

void BM_WriteLibraryPretty(benchmark::State& state) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = write_text(library(), Layout::kPretty);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  // Counts the bytes of the pretty text, so compare this benchmark with BM_WriteLibrary by time,
  // not by bytes per second.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_WriteLibraryPretty)->Unit(benchmark::kMillisecond);

}  // namespace

// --cold_pages: see support/warm_allocator_main.h.
int main(int argc, char** argv) { return vedided::bench::run_with_warm_allocator(argc, argv); }
