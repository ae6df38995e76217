// End-to-end scans of a fixture library in a temporary folder, through the command body and the
// driver, with the real tag reader, fingerprint and file system.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "common/digest.h"
#include "library/cache_store.h"
#include "library/data_file.h"
#include "library/library_cache.h"
#include "scan/quick_hash.h"
#include "scan/scan_command.h"
#include "scan/scan_driver.h"
#include "scan_fixture.h"
#include "test_support/cache_links.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/library_cache_fixture.h"

namespace vedided::scan {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::FixtureLibrary;
using ::testing::HasSubstr;
using ::testing::Pair;
using testing::progress_steps;
using ::testing::StartsWith;
using testing::Step;
using testing::write_file;
namespace stdfs = std::filesystem;

// Starts out holding an error so that a run that never got a reply cannot pass for a success. Call
// json() after checking reply.ok(): it parses the reply's text, and nlohmann's parse throws when
// that text is not JSON.
struct CommandRun {
  Result<shell::JsonText> reply{Error{"not run"}};
  std::vector<test_support::RecordedEvent> events;
  nlohmann::json json() const { return nlohmann::json::parse(reply->text); }
};

// The caller owns the state, so a test can look at what the command left in it. The sink lives for
// this call, so its events are copied out once the command has returned.
CommandRun run_command(shell::AppState& state, const stdfs::path& root, const ScanEnv& env) {
  test_support::RecordingEventSink sink;
  CommandRun run;
  run.reply = scan_library_v2_command(state, sink, root.string(), env);
  run.events = sink.events();
  return run;
}

// Holds the driver's typed outcome where CommandRun holds JSON text, so tests can read the stats
// and the in-memory tracks directly.
struct DriverRun {
  Result<ScanOutcome> outcome{Error{"not run"}};
  std::vector<test_support::RecordedEvent> events;
};

// One sink fills both sink parameters, so whatever is sent through either ends up in a single list
// in sending order. Errors seen here are in the driver's own words, without the command's wording.
DriverRun run_driver(const stdfs::path& root, const ScanEnv& env) {
  test_support::RecordingEventSink sink;
  DriverRun run;
  run.outcome = scan_library_v2(root.string(), &sink, &sink, env);
  run.events = sink.events();
  return run;
}

// Reports a missing or unreadable cache with EXPECT because GoogleTest's ASSERT macros need a
// function that returns void. The caller then goes on with an empty cache. The double dereference
// goes through the Result and then the optional inside it.
library::LibraryCacheV2 read_cache(const stdfs::path& root) {
  auto cache = test_support::read_library_cache(root);
  EXPECT_TRUE(cache.ok() && cache->has_value()) << (cache.ok() ? "no file" : cache.error());
  return cache.ok() && cache->has_value() ? std::move(**cache) : library::LibraryCacheV2{};
}

// Keeps the order of the records, so a comparison with a literal list checks the sorting too.
std::vector<std::string> rel_paths(const std::vector<library::TrackV2>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.rel_path);
  return out;
}

// The pointer leads into the given vector, so that vector must outlive it and stay unmodified.
// Returns nullptr when no record has the path, which the tests also use to show that a record is
// gone.
const library::TrackV2* find_track(const std::vector<library::TrackV2>& tracks,
                                   const std::string& rel) {
  for (const auto& t : tracks) {
    if (t.rel_path == rel) return &t;
  }
  return nullptr;
}

// The boundary events of a scan in which nothing needs work.
std::vector<Step> idle_steps(std::uint64_t n, std::uint64_t m, std::uint64_t removed) {
  // Here n counts audio files and m counts records, virtual tracks included: the fixture library
  // gives n = 10 and m = 15, and a rescan gives removed = 5. With nothing to do, the fingerprint
  // stage reports 0/0 while the acoustid stage reports n/n.
  const std::string ns = std::to_string(n);
  return {{"start", 0, 0, "开始扫描..."},
          {"listing", 0, 0, "正在扫描目录..."},
          {"listing", n, n, "Found " + ns + " audio files"},
          {"fingerprint", 0, 0, "所有文件指纹已存在"},
          {"fingerprint", 0, 0, "指纹计算完成 0/0"},
          {"acoustid", n, n, "无需计算声纹"},
          {"acoustid", n, n, "声纹计算完成 " + ns + "/" + ns},
          {"acoustid", 0, 0, "正在处理 CUE 文件..."},
          {"complete", m, m, "Added 0 tracks, modified 0, removed " + std::to_string(removed)}};
}

// t.flac carries an embedded sheet of two tracks; album.flac has a companion sheet of three.
const std::vector<std::string> kFixtureRelPaths = {"Song.mp3",
                                                   "UPPER.FLAC",
                                                   "albums/album.flac",
                                                   "albums/album.flac#track1",
                                                   "albums/album.flac#track2",
                                                   "albums/album.flac#track3",
                                                   "formats/t.aac",
                                                   "formats/t.flac",
                                                   "formats/t.flac#track1",
                                                   "formats/t.flac#track2",
                                                   "formats/t.m4a",
                                                   "formats/t.mp3",
                                                   "formats/t.ogg",
                                                   "formats/t.opus",
                                                   "formats/t.wav"};

// The records as the cache file keeps them: the acoustic codes live in memory only.
std::vector<library::TrackV2> as_stored(std::vector<library::TrackV2> tracks) {
  // The vector is taken by value, so the caller's outcome keeps its codes. Without this step, the
  // tracks of a scan that computed fingerprints would differ from those read back from the file.
  for (auto& t : tracks) t.fingerprint.reset();
  return tracks;
}

// Covers a scan with no cache, through the command. The ten fixture files and broken.mp3 make 11
// files found; the five virtual tracks bring the records to 16. Added counts files, so it stays at
// 11 while the complete step reports 16.
TEST(ScanLibrary, FirstScanOfFixtureLibrary) {
  FixtureLibrary lib;
  write_file(lib.root / "broken.mp3", std::string(4096, 'z'));  // an .mp3 that does not decode
  testing::DenyingLister lister({lib.denied()});
  ScanEnv env;
  env.lister = &lister;
  // Fixed because the progress texts compared below contain the thread count.
  env.threads = 4;
  shell::AppState state;

  CommandRun run = run_command(state, lib.root, env);
  ASSERT_TRUE(run.reply.ok()) << run.reply.error();
  const nlohmann::json reply = run.json();

  EXPECT_EQ(reply["totalFound"], 11);
  EXPECT_EQ(reply["added"], 11);
  EXPECT_EQ(reply["modified"], 0);
  EXPECT_EQ(reply["removed"], 0);
  EXPECT_EQ(reply["rootName"], "Music");
  // The order matters to the indexes below: the folder refused during the listing comes first,
  // then the file whose acoustic fingerprint failed.
  ASSERT_EQ(reply["failed"].size(), 2u);
  EXPECT_EQ(reply["failed"][0],
            nlohmann::json::array({lib.denied().string(), "权限不足：无法访问该目录"}));
  EXPECT_EQ(reply["failed"][1][0], (lib.root / "broken.mp3").string());
  EXPECT_THAT(reply["failed"][1][1].get<std::string>(), StartsWith("acoustid: "));
  // The state holds the canonical path, so the expected value must be resolved too; a temporary
  // folder may be reached through a symlink.
  EXPECT_EQ(*state.library_root.get(), stdfs::canonical(lib.root));

  // The reply's tracks are the file's tracks, sorted by relPath, without acoustIndex.
  const library::LibraryCacheV2 cache = read_cache(lib.root);
  // The raw text is searched as well as the parsed field, so a key written with a null value would
  // also fail the test.
  EXPECT_FALSE(cache.acoust_index.has_value());
  EXPECT_EQ(testing::read_whole(library::library_cache_path(lib.root)).find("acoustIndex"),
            std::string::npos);
  std::vector<std::string> expected = kFixtureRelPaths;
  // Index 6 is the sorted place: Song.mp3, UPPER.FLAC and the four albums entries fill 0 to 5, and
  // formats/ starts after it. Capitals sort before small letters because the order is by byte.
  expected.insert(expected.begin() + 6, "broken.mp3");
  EXPECT_THAT(rel_paths(cache.tracks), ElementsAreArray(expected));
  ASSERT_EQ(reply["tracks"].size(), cache.tracks.size());
  for (std::size_t i = 0; i < cache.tracks.size(); ++i) {
    // Compares whole records, so a field that differs between the reply and the file shows up even
    // if no other check here names it.
    EXPECT_EQ(reply["tracks"][i], cache.tracks[i].to_value()) << i;
  }

  for (const auto& t : cache.tracks) {
    SCOPED_TRACE(t.rel_path);
    EXPECT_EQ(t.source, "scanned");
    EXPECT_EQ(t.version, 2);
    // Virtual tracks follow other rules for their id and acoustic id, which the table further down
    // checks.
    if (t.is_virtual_track) continue;
    // The id comes from the relative path, so it does not depend on where the library lies. The id
    // of a virtual track is built from the absolute path instead.
    EXPECT_EQ(t.id, md5_hex(t.rel_path));
    EXPECT_EQ(t.abs_path, (lib.root / t.rel_path).string());
    EXPECT_EQ(t.file_hash, *quick_file_hash(lib.root / t.rel_path));
    EXPECT_EQ(t.has_lyric, t.rel_path == "Song.mp3");
    EXPECT_EQ(t.system_modified_at, t.last_modified);
    // A file that does not decode still has its record, id and quick hash; an empty acoustic id
    // marks the failure.
    if (t.rel_path == "broken.mp3") {
      EXPECT_EQ(t.acoust_id, "");
    } else {
      EXPECT_EQ(t.acoust_id.size(), 64u);
      EXPECT_TRUE(t.duration.has_value());
    }
  }
  // An extension in capitals still gives a format in small letters.
  EXPECT_EQ(find_track(cache.tracks, "UPPER.FLAC")->format, "flac");
  EXPECT_EQ(find_track(cache.tracks, "formats/t.opus")->format, "opus");
  EXPECT_TRUE(find_track(cache.tracks, "formats/t.flac")->title.has_value());

  // Tracks 1 and 3 are expected to show the parent's artist and track 2 its own, so the expected
  // values are taken from the parent's record and not written out.
  const library::TrackV2& parent = *find_track(cache.tracks, "albums/album.flac");
  const struct {
    const char* rel;
    const char* title;
    std::optional<std::string> artist;
    double start;
  } virtuals[] = {{"albums/album.flac#track1", "One", parent.artist, 0.0},
                  {"albums/album.flac#track2", "Two", "Guest", 0.4},
                  {"albums/album.flac#track3", "Track 3", parent.artist, 0.8}};
  for (const auto& v : virtuals) {
    const library::TrackV2* t = find_track(cache.tracks, v.rel);
    ASSERT_NE(t, nullptr) << v.rel;
    EXPECT_TRUE(t->is_virtual_track);
    EXPECT_EQ(t->title, v.title);
    EXPECT_EQ(t->artist, v.artist);
    EXPECT_DOUBLE_EQ(*t->start_time, v.start);
    EXPECT_EQ(t->abs_path, parent.abs_path);
    EXPECT_EQ(t->cue_file_path, (lib.root / "albums" / "album.cue").string());
    EXPECT_EQ(t->acoust_id, "");
    // Index 23 is the track digit: "albums/" takes 7 characters, "album.flac" 10 and "#track" 6.
    // This works for this one path length and for one-digit track numbers.
    EXPECT_EQ(t->id, md5_hex(parent.abs_path + "#track" + std::string(1, v.rel[23])));
  }

  // Boundary events, then each stage's per-file events numbered in sending order.
  const std::vector<Step> steps = progress_steps(run.events, /*with_per_file=*/false);
  EXPECT_THAT(
      steps,
      ElementsAre(Step{"start", 0, 0, "开始扫描..."}, Step{"listing", 0, 0, "正在扫描目录..."},
                  Step{"listing", 11, 11, "Found 11 audio files (1 个目录因权限问题被跳过)"},
                  Step{"fingerprint", 0, 11, "需要计算指纹 11 文件(使用 4 线程)"},
                  Step{"fingerprint", 11, 11, "指纹计算完成 11/11"},
                  Step{"acoustid", 0, 11, "需要计算 11 个声纹(使用 4 线程)"},
                  Step{"acoustid", 11, 11, "声纹计算完成 11/11"},
                  Step{"acoustid", 0, 0, "正在处理 CUE 文件..."},
                  Step{"complete", 16, 16, "Added 11 tracks, modified 0, removed 0"}));
  // Counted in the order the sink received the events. Each event's current must equal the running
  // count, so the numbers have to rise by one without gaps or repeats even though four threads do
  // the work.
  std::uint64_t hashed = 0, fingerprinted = 0, failed_fingerprints = 0;
  for (const auto& e : run.events) {
    if (e.name != "scan_detail_progress") continue;
    // A null path marks a boundary event. Its text was compared above, so just the timestamp is
    // checked here.
    if (e.payload["path"].is_null()) {
      EXPECT_TRUE(e.payload.contains("timestamp")) << e.payload.dump();
      continue;
    }
    const std::string path = e.payload["path"];
    const std::string message = e.payload["message"];
    // The two stages differ in form: a quick-hash event names the file in its message and has no
    // timestamp, while an acoustid event has a timestamp and gives the count alone.
    if (e.payload["phase"] == "fingerprint") {
      ++hashed;
      EXPECT_EQ(e.payload["current"], hashed);
      EXPECT_FALSE(e.payload.contains("timestamp"));
      EXPECT_EQ(message, "计算指纹 " + std::to_string(hashed) +
                             "/11: " + stdfs::path(path).filename().string());
    } else {
      ++fingerprinted;
      EXPECT_EQ(e.payload["current"], fingerprinted);
      EXPECT_TRUE(e.payload.contains("timestamp"));
      const std::string base = "计算声纹 " + std::to_string(fingerprinted) + "/11";
      if (path == (lib.root / "broken.mp3").string()) {
        // A failed file still advances the count, so the stage reaches 11/11; the suffix on the
        // message is what tells it apart.
        ++failed_fingerprints;
        EXPECT_EQ(message, base + " (失败)");
      } else {
        EXPECT_EQ(message, base);
      }
    }
  }
  EXPECT_EQ(hashed, 11u);
  EXPECT_EQ(fingerprinted, 11u);
  EXPECT_EQ(failed_fingerprints, 1u);
  ASSERT_FALSE(run.events.empty());
  // The completion event must be the last one. Its failed count of 2 is the denied folder plus
  // broken.mp3.
  EXPECT_EQ(run.events.back().name, "scan_complete");
  EXPECT_EQ(
      run.events.back().payload,
      (nlohmann::json{
          {"added", 11}, {"failed", 2}, {"modified", 0}, {"removed", 0}, {"totalFound", 11}}));
}

TEST(ScanLibrary, UnchangedRescanDoesNoWork) {
  FixtureLibrary lib;
  testing::DenyingLister lister({lib.denied()});
  ScanEnv env;
  env.lister = &lister;
  DriverRun first = run_driver(lib.root, env);
  ASSERT_TRUE(first.outcome.ok()) << first.outcome.error();
  // The refused folder goes away before the second scan, so that the failure list can be empty.
  stdfs::remove_all(lib.denied());

  DriverRun again = run_driver(lib.root, env);
  ASSERT_TRUE(again.outcome.ok()) << again.outcome.error();
  const ScanOutcome& out = *again.outcome;
  EXPECT_EQ(out.stats.hashed, 0u);
  EXPECT_EQ(out.stats.tags_read, 0u);
  EXPECT_EQ(out.stats.fingerprinted, 0u);
  EXPECT_EQ(out.added, 0u);
  EXPECT_EQ(out.modified, 0u);
  EXPECT_EQ(out.removed, 5u);  // the last scan's virtual tracks, made again
  EXPECT_TRUE(out.failed.empty());
  // The first outcome still holds the acoustic codes it computed, while the records of the second
  // come from the cache file without them, hence as_stored on one side.
  EXPECT_EQ(out.tracks, as_stored(first.outcome->tracks));
  EXPECT_THAT(progress_steps(again.events), ElementsAreArray(idle_steps(10, 15, 5)));
  EXPECT_EQ(read_cache(lib.root).tracks, out.tracks);
}

TEST(ScanLibrary, OneAndEightThreadsGiveTheSameTracks) {
  FixtureLibrary lib;
  testing::DenyingLister lister({lib.denied()});
  std::vector<library::TrackV2> by_threads[2];
  const unsigned counts[2] = {1, 8};
  for (int i = 0; i < 2; ++i) {
    // Without this the second run would find every file in the cache, do no work, and prove
    // nothing about its thread count.
    stdfs::remove_all(lib.root / "_data");
    ScanEnv env;
    env.lister = &lister;
    env.threads = counts[i];
    DriverRun run = run_driver(lib.root, env);
    ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
    EXPECT_EQ(run.outcome->stats.threads, counts[i]);
    EXPECT_THAT(
        progress_steps(run.events),
        Contains(Step{"fingerprint", 0, 10,
                      "需要计算指纹 10 文件(使用 " + std::to_string(counts[i]) + " 线程)"}));
    by_threads[i] = run.outcome->tracks;
  }
  EXPECT_THAT(rel_paths(by_threads[0]), ElementsAreArray(kFixtureRelPaths));
  // Compares full records in order, so a result that depended on which thread finished first would
  // fail here.
  EXPECT_EQ(by_threads[0], by_threads[1]);
}

TEST(ScanLibrary, ChangesBetweenScans) {
  FixtureLibrary lib;
  stdfs::remove_all(lib.denied());
  ASSERT_TRUE(run_driver(lib.root, {}).outcome.ok());

  // Edit-only fields on a file whose content is about to change.
  {
    // Writes the two fields into the cache file as a user's edit would, so the next scan has to
    // carry them over to a record it reads anew.
    library::LibraryCacheV2 cache = read_cache(lib.root);
    for (auto& t : cache.tracks) {
      if (t.rel_path == "formats/t.wav") {
        t.country = "CN";
        t.artist_type = "group";
      }
    }
    ASSERT_TRUE(test_support::store_library_cache(lib.root, cache).ok());
  }
  const library::LibraryCacheV2 before = read_cache(lib.root);
  const library::TrackV2 song_before = *find_track(before.tracks, "Song.mp3");
  const library::TrackV2 ogg_before = *find_track(before.tracks, "formats/t.ogg");

  // Same content, new time; new content; a copy of a cached file; a new lyric file; a deletion.
  const auto song = lib.root / "Song.mp3";
  // The time is moved by whole seconds so that the change is seen even where file times are
  // coarse.
  stdfs::last_write_time(song, stdfs::last_write_time(song) + std::chrono::seconds(5));
  testing::copy_fixture("tags/info_only.wav", lib.root / "formats" / "t.wav");
  testing::copy_fixture("tags/tagged.ogg", lib.root / "copies" / "t2.ogg");
  write_file(lib.root / "UPPER.lrc", "[00:00.00]x\n");
  stdfs::remove(lib.root / "formats" / "t.aac");

  DriverRun run = run_driver(lib.root, {});
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
  const ScanOutcome& out = *run.outcome;
  EXPECT_EQ(out.added, 1u);     // the copy
  EXPECT_EQ(out.modified, 1u);  // t.wav
  EXPECT_EQ(out.removed, 6u);   // t.aac and the five virtual tracks
  // Hashed are Song.mp3 for its new time, t.wav for its new content and the copy as a new file.
  // The tags are read for the last two, and just t.wav needs an acoustic fingerprint.
  EXPECT_EQ(out.stats.hashed, 3u);
  EXPECT_EQ(out.stats.tags_read, 2u);      // the reused Song.mp3 is not read again
  EXPECT_EQ(out.stats.fingerprinted, 1u);  // the copy borrowed its acoustic id

  const library::TrackV2& song_after = *find_track(out.tracks, "Song.mp3");
  // The hash of the touched file matches its cached one, so the record is kept and just its time
  // changes.
  EXPECT_EQ(song_after.acoust_id, song_before.acoust_id);
  EXPECT_EQ(song_after.title, song_before.title);
  EXPECT_NE(song_after.last_modified, song_before.last_modified);

  const library::TrackV2& wav = *find_track(out.tracks, "formats/t.wav");
  // The edited fields survive although the content was replaced, while the hash is that of the new
  // content.
  EXPECT_EQ(wav.country, "CN");
  EXPECT_EQ(wav.artist_type, "group");
  EXPECT_EQ(wav.file_hash, *quick_file_hash(lib.root / "formats" / "t.wav"));

  const library::TrackV2& copy = *find_track(out.tracks, "copies/t2.ogg");
  // The copy has the same bytes as the cached t.ogg, so the acoustic id is taken from that record
  // and not computed again.
  EXPECT_EQ(copy.acoust_id, ogg_before.acoust_id);
  EXPECT_EQ(copy.duration, ogg_before.duration);
  EXPECT_EQ(copy.system_modified_at, ogg_before.system_modified_at);

  EXPECT_TRUE(find_track(out.tracks, "UPPER.FLAC")->has_lyric);  // refreshed although unchanged
  EXPECT_EQ(find_track(out.tracks, "formats/t.aac"), nullptr);
}

TEST(ScanLibrary, MovedLibraryRefreshesPaths) {
  FixtureLibrary lib;
  stdfs::remove_all(lib.denied());
  ASSERT_TRUE(run_driver(lib.root, {}).outcome.ok());
  const stdfs::path moved = lib.dir.path() / "Moved";
  // The cache moves along inside `_data`. Relative paths and file times stay as they were, which
  // is why nothing is hashed or added; the absolute paths have to be made anew.
  stdfs::rename(lib.root, moved);

  DriverRun run = run_driver(moved, {});
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
  EXPECT_EQ(run.outcome->added, 0u);
  EXPECT_EQ(run.outcome->stats.hashed, 0u);
  for (const auto& t : run.outcome->tracks) {
    EXPECT_THAT(t.abs_path, StartsWith(moved.string() + "/")) << t.rel_path;
  }
  const library::TrackV2& track1 = *find_track(run.outcome->tracks, "albums/album.flac#track1");
  EXPECT_EQ(track1.id, md5_hex((moved / "albums" / "album.flac").string() + "#track1"));
}

TEST(ScanLibrary, NonUtf8NameIsListedAsFailure) {
  test_support::TempDir dir;
  testing::copy_fixture("tags/tagged.mp3", dir.path() / "ok.mp3");
  // The byte 0xFF does not occur in valid UTF-8. The failure pair shows it as the replacement
  // character U+FFFD, bytes EF BF BD, so that the path can be sent as text. The file is left out
  // of total_found.
  testing::copy_fixture("tags/tagged.mp3", dir.path() / "bad\xff.mp3");
  DriverRun run = run_driver(dir.path(), {});
  ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
  EXPECT_EQ(run.outcome->total_found, 1u);
  EXPECT_THAT(rel_paths(run.outcome->tracks), ElementsAre("ok.mp3"));
  EXPECT_THAT(run.outcome->failed,
              ElementsAre(Pair((dir.path() / "bad\xEF\xBF\xBD.mp3").string(),
                               "file path contains invalid UTF-8 characters")));
}

TEST(ScanLibrary, EmptyAndLegacyLibraries) {
  test_support::TempDir dir;
  DriverRun empty = run_driver(dir.path(), {});
  ASSERT_TRUE(empty.outcome.ok());
  EXPECT_THAT(progress_steps(empty.events), ElementsAreArray(idle_steps(0, 0, 0)));
  // An empty library still gets its cache file: read_cache would report a missing one.
  EXPECT_TRUE(read_cache(dir.path()).tracks.empty());

  // A legacy cache counts as none: every file is new, and the file is rewritten in version 2.
  testing::copy_fixture("library/library_legacy.json", dir.path() / "_data" / "library.json");
  testing::copy_fixture("tags/tagged.mp3", dir.path() / "a.mp3");
  DriverRun legacy = run_driver(dir.path(), {});
  ASSERT_TRUE(legacy.outcome.ok());
  EXPECT_EQ(legacy.outcome->added, 1u);
  EXPECT_EQ(read_cache(dir.path()).tracks, as_stored(legacy.outcome->tracks));
}

// A cache the scan cannot read in the current form is renamed aside, never written over; the
// scan then writes a fresh one. A second scan reads that one and sets nothing more aside.
TEST(ScanLibrary, UnreadableOrLegacyCacheIsKeptAside) {
  const std::string legacy =
      test_support::slurp(std::string(VEDIDED_FIXTURES_DIR) + "/library/library_legacy.json");
  // Three ways to be unusable: an older form, JSON cut off in the middle, and a byte that is not
  // text at all.
  for (const std::string& old : {legacy, std::string("{\"version\":2,"), std::string("\xff")}) {
    test_support::TempDir dir;
    const stdfs::path data = dir.path() / "_data";
    write_file(data / "library.json", old);
    testing::copy_fixture("tags/tagged.mp3", dir.path() / "a.mp3");
    for (int scan = 0; scan < 2; ++scan) {
      DriverRun run = run_driver(dir.path(), {});
      ASSERT_TRUE(run.outcome.ok()) << run.outcome.error();
      EXPECT_EQ(read_cache(dir.path()).tracks, as_stored(run.outcome->tracks));
    }
    std::vector<std::string> aside;
    for (const auto& e : stdfs::directory_iterator(data)) {
      const std::string name = e.path().filename().string();
      // Any other name counts, so a temporary file left in the folder would fail the size check as
      // well.
      if (name != "library.json") aside.push_back(name);
    }
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_THAT(aside[0], StartsWith("library.json.unreadable-"));
    EXPECT_EQ(test_support::slurp(data / aside[0]), old);
  }
}

TEST(ScanLibrary, RootChecksFailBeforeAnyEvent) {
  test_support::TempDir dir;
  // This folder serves two cases: its `_data` file is given as a root that is no directory, and
  // the folder itself as a root in which the data folder cannot be made.
  const stdfs::path data_is_file = dir.path() / "a";
  write_file(data_is_file / "_data", "not a folder");
  const stdfs::path unreadable = dir.path() / "b";
  stdfs::create_directories(unreadable);
  // The refusal comes from the lister and not from file modes, so the case also holds for a user
  // whom modes do not stop.
  testing::DenyingLister lister({unreadable});

  struct Case {
    stdfs::path root;
    std::string command_error;
  };
  const Case cases[] = {
      {dir.path() / "missing", "library root is not a directory"},
      {data_is_file / "_data", "library root is not a directory"},
      {data_is_file, "无法写入目录 '" + (data_is_file / "_data").string() +
                         "': Not a directory (请检查文件夹写入权限)"},
      {unreadable,
       "无法读取目录 '" + unreadable.string() + "': Permission denied (请检查文件夹访问权限)"},
  };
  ScanEnv env;
  env.lister = &lister;
  for (const Case& c : cases) {
    shell::AppState state;
    CommandRun run = run_command(state, c.root, env);
    ASSERT_FALSE(run.reply.ok()) << c.root;
    EXPECT_EQ(run.reply.error(), c.command_error);
    EXPECT_TRUE(run.events.empty()) << c.root;
  }
  EXPECT_EQ(run_driver(dir.path() / "missing", {}).outcome.error(),
            "library_root is not a directory");
}

// A `_data` or library.json that leads out of the library stops the scan before any event, with
// the cause named (no hint at folder rights), and the other library's cache stays as it was; one
// that leads inside is followed: the scan reads and rewrites the file it leads to.
TEST(ScanLibrary, ADataFolderOutsideTheLibraryIsRefusedAndOneInsideFollowed) {
  for (const test_support::CacheLinkCase& c : test_support::kCacheLinkCases) {
    SCOPED_TRACE(c.name);
    const test_support::CacheLinkLibrary library(c);
    const stdfs::path& root = library.root();
    const test_support::CacheLinkPlaces& places = library.places();
    testing::copy_fixture("tags/tagged.mp3", root / "a.mp3");
    // Read before the scan, and compared after it in both branches, whether the link is refused or
    // followed.
    const std::string theirs = test_support::slurp(library::library_cache_path(places.other));

    shell::AppState state;
    CommandRun run = run_command(state, root, {});
    EXPECT_EQ(test_support::slurp(library::library_cache_path(places.other)), theirs);
    if (!c.inside) {
      ASSERT_FALSE(run.reply.ok());
      EXPECT_EQ(run.reply.error(), "无法写入目录 '" + library::data_dir_path(root).string() +
                                       "': " + library::kDataOutsideLibrary);
      EXPECT_TRUE(run.events.empty());
      continue;
    }
    ASSERT_TRUE(run.reply.ok()) << run.reply.error();
    // The link itself must still be there: saving has to write through it, not put a plain file in
    // its place.
    EXPECT_TRUE(stdfs::is_symlink(c.data_link ? library::data_dir_path(root)
                                              : library::library_cache_path(root)));
    EXPECT_EQ(rel_paths(read_cache(places.held).tracks), (std::vector<std::string>{"a.mp3"}));
  }
}

TEST(ScanLibrary, FailedFinalSaveSendsNoCompletion) {
  test_support::TempDir dir;
  testing::copy_fixture("tags/tagged.mp3", dir.path() / "a.mp3");
  // A folder where library.json belongs: the cache cannot be read, and no write can replace it.
  stdfs::create_directories(dir.path() / "_data" / "library.json");
  shell::AppState state;
  CommandRun run = run_command(state, dir.path(), {});
  ASSERT_FALSE(run.reply.ok());
  EXPECT_THAT(run.reply.error(), StartsWith("扫描完成但缓存保存失败: 写入缓存文件失败 '" +
                                            library::library_cache_path(dir.path()).string()));
  EXPECT_THAT(run.reply.error(), HasSubstr("。请检查文件夹写入权限，或尝试以管理员身份运行程序。"));
  const std::vector<Step> steps = progress_steps(run.events, false);
  // These are the steps up to the CUE stage; the ninth, "complete", is missing because the save
  // comes before it. The last event being a progress one shows that no scan_complete was sent
  // either.
  ASSERT_EQ(steps.size(), 8u);
  EXPECT_EQ(steps.back(), (Step{"acoustid", 0, 0, "正在处理 CUE 文件..."}));
  EXPECT_EQ(run.events.back().name, "scan_detail_progress");
}

// Holds the walk inside one folder until released (the first listing of that folder only; the
// CUE step lists it again).
class BlockingLister final : public DirLister {
 public:
  explicit BlockingLister(stdfs::path hold) : hold_(std::move(hold)) {}
  int list(const stdfs::path& dir, std::vector<DirEntry>& out) override {
    // The exchange lets one call through to the promise, since setting a promise twice throws. The
    // path must be spelled as the walk builds it, because paths are compared as text and not
    // resolved.
    if (dir == hold_ && !held_.exchange(true)) {
      // Announces the arrival before waiting, so the test knows that the scan is under way when it
      // starts the second one.
      entered_.set_value();
      release_.get_future().wait();
    }
    return system_dir_lister().list(dir, out);
  }
  std::promise<void> entered_, release_;

 private:
  stdfs::path hold_;
  std::atomic<bool> held_{false};
};

TEST(ScanLibrary, SecondScanOfTheSameRootIsRefused) {
  test_support::TempDir dir;
  testing::copy_fixture("tags/tagged.mp3", dir.path() / "sub" / "a.mp3");
  BlockingLister lister(dir.path() / "sub");
  ScanEnv env;
  env.lister = &lister;
  // The async policy matters: a deferred call would not start until get(), and the wait below
  // would not end. The future is declared after lister and env because the thread uses them by
  // reference.
  std::future<DriverRun> first =
      std::async(std::launch::async, [&] { return run_driver(dir.path(), env); });
  lister.entered_.get_future().wait();

  shell::AppState state;
  // The same folder spelled with a trailing "." must still be recognised as the one being scanned.
  CommandRun second = run_command(state, dir.path() / ".", {});
  ASSERT_FALSE(second.reply.ok());
  EXPECT_EQ(second.reply.error(), kScanAlreadyRunning);
  EXPECT_TRUE(second.events.empty());

  lister.release_.set_value();
  // get() returns after the first scan has ended, so the scan below cannot overlap with it.
  ASSERT_TRUE(first.get().outcome.ok());
  EXPECT_TRUE(run_driver(dir.path(), {}).outcome.ok());  // free again once the first ended
}

}  // namespace
}  // namespace vedided::scan
