/*
 * Runs the duplicate check with progress on a temporary library folder and compares the returned
 * groups, the progress events, the log lines and the two files under `_data`. A test writes
 * library.json, may seed fingerprints.json, then calls `run`, which hands the check the shared
 * state, the event sink, a thread count and a fingerprint function. Because that function is
 * passed in, tests can count its calls or change library.json while the check is under way. The
 * library root must be set in the state beforehand, and the files are read back only after the
 * check has returned.
 */
#include "duplicates/check_with_progress.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "duplicates/check_fixture.h"
#include "duplicates/check_progress.h"
#include "library/cache_update.h"
#include "library/duplicate_stores/library_cache_files.h"
#include "shell/app_state.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/log_capture.h"
#include "test_support/test_host.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;
using test_support::slurp;
using testing::CheckLibrary;
using ::testing::Contains;
using ::testing::ElementsAre;
using testing::fake_acoust_id;
using ::testing::Not;
using testing::record;

// The expected messages spell this number out as `3 线程`, even for a single file, so a change here
// has to be made there too. With more than one thread, fingerprint functions that keep state need
// atomics.
constexpr unsigned kThreads = 3;

// One event as "phase current/total message" (plus " #groupId" in E8).
std::string brief(const test_support::RecordedEvent& e) {
  // Checked for each event converted, so a foreign event in the sink fails whichever test looks at
  // the list.
  EXPECT_EQ(e.name, kDuplicateCheckProgressEvent);
  std::string s = e.payload["phase"].get<std::string>() + " " +
                  std::to_string(e.payload["current"].get<std::uint64_t>()) + "/" +
                  std::to_string(e.payload["total"].get<std::uint64_t>()) + " " +
                  e.payload["message"].get<std::string>();
  if (!e.payload["groupId"].is_null()) s += " #" + e.payload["groupId"].get<std::string>();
  return s;
}

// Each test gets a new folder, state, sink and log capture, so events and lines do not carry over
// between tests.
class CheckWithProgress : public ::testing::Test {
 protected:
  // A fatal failure here makes the framework skip the test body, so no test runs without a library
  // root.
  void SetUp() override { ASSERT_TRUE(state_.library_root.set(lib_.root()).ok()); }

  // For checks that should succeed: an error is recorded as a test failure and an empty result
  // returned, so the caller can go on. Tests that expect an error call the function directly.
  DuplicateCheckResult run(scan::FingerprintFn fingerprint = fake_acoust_id) {
    Result<DuplicateCheckResult> r =
        find_all_duplicates_with_progress(state_, sink_, {kThreads, std::move(fingerprint)});
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : DuplicateCheckResult{};
  }
  // Converts everything the sink has received so far, in order; the sink is not cleared between
  // runs.
  std::vector<std::string> events() const {
    std::vector<std::string> out;
    for (const auto& e : sink_.events()) out.push_back(brief(e));
    return out;
  }
  std::vector<std::string> lines() const { return log_.lines(); }

  CheckLibrary lib_;
  shell::AppState state_;
  test_support::RecordingEventSink sink_;
  test_support::LogCapture log_;
};

TEST_F(CheckWithProgress, NoLibraryCacheRepliesEmptyWithoutEvents) {
  // The fixture creates `_data` but no library.json, and that is a successful empty reply, not an
  // error.
  const DuplicateCheckResult r = run();
  EXPECT_EQ(r, DuplicateCheckResult{});
  EXPECT_TRUE(events().empty());
}

TEST_F(CheckWithProgress, RootAndParseFailuresSendNothing) {
  // A file that exists but has another format version is an error, unlike a missing file.
  test_support::put(lib_.data("library.json"), R"({"version":1,"tracks":[]})");
  Result<DuplicateCheckResult> r = find_all_duplicates_with_progress(state_, sink_);
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), ::testing::StartsWith("parse cache failed: "));
  // A second state whose root was never set. It shares the sink, so the last check covers both
  // calls.
  shell::AppState unset;
  Result<DuplicateCheckResult> no_root = find_all_duplicates_with_progress(unset, sink_);
  ASSERT_FALSE(no_root.ok());
  EXPECT_EQ(no_root.error(), "library root not set");
  EXPECT_TRUE(events().empty());
}

TEST_F(CheckWithProgress, EmptyLibrarySendsStartAndCompleteOnly) {
  // A file with no tracks still sends the first and last event, which a missing file does not. No
  // scanning position exists, so none is reported.
  lib_.write({});
  const std::string before = slurp(lib_.data("library.json"));
  run();
  EXPECT_THAT(events(), ElementsAre("scanning 0/0 正在扫描重复文件...",
                                    "complete 0/0 检测完成：一定重复 0 组，可能重复 0 组"));
  EXPECT_EQ(slurp(lib_.data("library.json")), before);
  EXPECT_FALSE(stdfs::exists(lib_.data("fingerprints.json")));
}

// 201 tracks; 0 and 100 share a hash, so position 100 is taken and sends no scanning event.
TEST_F(CheckWithProgress, CertainGroupsOnlyComputeAndWriteNothing) {
  std::vector<library::TrackV2> tracks;
  // Positions 0, 100 and 200 would each report; track 100 already belongs to the group of track 0,
  // which leaves 0 and 200.
  for (int i = 0; i < 201; ++i) {
    tracks.push_back(
        record("/m/" + std::to_string(i) + ".mp3", i == 100 ? "h0" : "h" + std::to_string(i)));
  }
  lib_.write(tracks);
  const std::string before = slurp(lib_.data("library.json"));
  std::atomic<int> calls{0};
  // Only counts and forwards; the count has to stay at zero.
  const DuplicateCheckResult r = run([&](const stdfs::path& p) {
    ++calls;
    return fake_acoust_id(p);
  });
  ASSERT_EQ(r.certain_groups.size(), 1u);
  // Groups of equal hashes get their relations too, without any fingerprint. The final event still
  // says 0/0, as it counts only the possible groups.
  EXPECT_TRUE(r.certain_groups[0].file_relations.has_value());
  EXPECT_THAT(events(), ElementsAre("scanning 0/201 正在扫描重复文件...",
                                    "scanning 0/201 正在扫描... (0/201)",
                                    "scanning 200/201 正在扫描... (200/201)",
                                    "complete 0/0 检测完成：一定重复 1 组，可能重复 0 组"));
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(slurp(lib_.data("library.json")), before);
  // The step that computes fingerprints is skipped altogether, so even its message about having
  // nothing to save is missing.
  EXPECT_THAT(lines(), Not(Contains("没有新的声纹数据需要保存")));
  EXPECT_THAT(lines(), Contains("已加载 0 个声纹指纹数据"));
}

// Two records of one file (same absPath, same song): one distinct file to fingerprint.
TEST_F(CheckWithProgress, OneFileToFingerprint) {
  // Title and artist are compared without regard to case, so the first and last record form a
  // group. The middle one has neither and stays out.
  lib_.write({record("/m/a.flac", "h1", "Song", "Singer"), record("/m/x.mp3", "h2"),
              record("/m/a.flac", "h3", "song", "SINGER")});
  const DuplicateCheckResult r = run();
  ASSERT_EQ(r.possible_groups.size(), 1u);
  const DuplicateGroup& g = r.possible_groups[0];
  EXPECT_THAT(events(),
              ElementsAre("scanning 0/3 正在扫描重复文件...", "scanning 0/3 正在扫描... (0/3)",
                          "calculating 0/1 正在计算 1 组声纹相似度...",
                          "calculating 0/1 正在计算 1 个文件的声纹(使用 3 线程)...",
                          "calculating 1/1 正在计算声纹... (1/1)",
                          "calculating 1/1 正在保存 1 个新计算的声纹数据...",
                          "calculating 1/1 已保存 1 个新计算的声纹数据",
                          "calculating 0/1 正在计算第 1/1 组... #" + g.group_id,
                          "complete 1/1 检测完成：一定重复 0 组，可能重复 1 组"));
  // The reply shows the records as grouped; the relations already see the new acoustic id (both
  // refreshed copies are the later record's).
  EXPECT_EQ(g.tracks[0].acoust_id, "");
  // The fake id depends on the file name alone, so it can be worked out again here; no such file
  // has to exist.
  const std::string id = fake_acoust_id("/m/a.flac")->id;
  ASSERT_TRUE(g.file_relations.has_value());
  // The records carry hashes h1 and h3, yet the relation is an equal file hash: both are refreshed
  // by path and become the last record, so h3 is compared with h3.
  EXPECT_EQ(g.file_relations->at(0),
            (std::vector<FileRelation>{{1, DuplicateReason::kFileHash, {}}}));
  // Only the later record of the path gets the id in library.json, with the index rebuilt.
  const library::LibraryCacheV2 saved = lib_.read();
  EXPECT_EQ(saved.tracks[0].acoust_id, "");
  EXPECT_EQ(saved.tracks[2].acoust_id, id);
  EXPECT_EQ(saved.tracks[2].duration, 3.5);
  // The value that `CheckLibrary::write` stored; saving fingerprints does not count as a scan.
  EXPECT_EQ(saved.last_scan, 7u);
  ASSERT_TRUE(saved.acoust_index.has_value());
  // The index maps an acoustic id to zero-based track positions, here the third record.
  EXPECT_EQ(saved.acoust_index->at(id), (std::vector<std::uint64_t>{2}));
  const library::FingerprintMap prints =
      library::load_fingerprint_cache(test_support::open_library(lib_.root()));
  ASSERT_EQ(prints.size(), 1u);
  // Cache entries are keyed by file hash, not by path.
  EXPECT_EQ(prints.at("h3").acoust_id, id);
}

// The payloads go out as records, keys in their declared order, both optional keys present.
TEST_F(CheckWithProgress, PayloadsKeepTheirDeclaredKeyOrder) {
  lib_.write({record("/m/a.mp3", "h1", "s", "a"), record("/m/b.mp3", "h2", "s", "a")});
  const DuplicateCheckResult r = run();
  ASSERT_EQ(r.possible_groups.size(), 1u);
  // The raw text is compared because parsed JSON objects would be equal whatever the order of
  // their keys.
  const std::vector<test_support::RecordedEvent> got = sink_.events();
  // Keeps `got.size() - 2` below within bounds.
  ASSERT_GE(got.size(), 3u);
  EXPECT_EQ(got.front().text, R"({"phase":"scanning","current":0,"total":2,"groupId":null,)"
                              R"("message":"正在扫描重复文件..."})");
  EXPECT_EQ(got[got.size() - 2].text,
            R"({"phase":"calculating","current":0,"total":1,"groupId":")" +
                r.possible_groups[0].group_id + R"(","message":"正在计算第 1/1 组..."})");
  EXPECT_EQ(got.back().text, R"({"phase":"complete","current":1,"total":1,"groupId":null,)"
                             R"("message":"检测完成：一定重复 0 组，可能重复 1 组"})");
}

// 125 song pairs: 250 files on the pool, each completion count sent exactly once between the
// start of the step and the saving.
TEST_F(CheckWithProgress, TwoHundredFiftyFilesToFingerprint) {
  std::vector<library::TrackV2> tracks;
  for (int i = 0; i < 250; ++i) {
    const std::string n = std::to_string(i);
    // Integer division pairs neighbours: tracks 0 and 1 share `title 0`, tracks 248 and 249 share
    // `title 124`.
    tracks.push_back(record("/m/" + n + ".mp3", "h" + n, "title " + std::to_string(i / 2), "a"));
  }
  lib_.write(tracks);
  const DuplicateCheckResult r = run();
  ASSERT_EQ(r.possible_groups.size(), 125u);
  const std::vector<std::string> got = events();
  // E1, E2 for 0, 100 and 200, E3, E4, 250 x E5, E6, E7, 125 x E8, E9.
  ASSERT_EQ(got.size(), 4u + 2 + 250 + 2 + 125 + 1);
  // The fatal size check above makes these fixed indices valid: 0 to 3 are the start and scanning,
  // 6 to 255 the completions, 258 to 382 the groups.
  EXPECT_EQ(got[4], "calculating 0/125 正在计算 125 组声纹相似度...");
  EXPECT_EQ(got[5], "calculating 0/250 正在计算 250 个文件的声纹(使用 3 线程)...");
  // A set, since the order in which threads report is not relied on. The range has 250 slots and
  // 250 different texts are looked for, so each occurs once.
  std::set<std::string> done(got.begin() + 6, got.begin() + 256);
  for (int d = 1; d <= 250; ++d) {
    const std::string c = std::to_string(d);
    EXPECT_TRUE(done.contains("calculating " + c + "/250 正在计算声纹... (" + c + "/250)")) << d;
  }
  EXPECT_EQ(got[256], "calculating 250/250 正在保存 250 个新计算的声纹数据...");
  EXPECT_EQ(got[257], "calculating 250/250 已保存 250 个新计算的声纹数据");
  // Groups are reported in the order of the reply. `current` counts from 0 but the message from 1,
  // so the first reads 0/125 and 1/125.
  for (std::size_t j = 0; j < 125; ++j) {
    EXPECT_EQ(got[258 + j], "calculating " + std::to_string(j) + "/125 正在计算第 " +
                                std::to_string(j + 1) + "/125 组... #" +
                                r.possible_groups[j].group_id);
  }
  EXPECT_EQ(got.back(), "complete 125/125 检测完成：一定重复 0 组，可能重复 125 组");
  // Each file has its own hash, hence one cache entry per file.
  EXPECT_EQ(library::load_fingerprint_cache(test_support::open_library(lib_.root())).size(), 250u);
  const library::LibraryCacheV2 saved = lib_.read();
  EXPECT_TRUE(std::all_of(saved.tracks.begin(), saved.tracks.end(),
                          [](const library::TrackV2& t) { return !t.acoust_id.empty(); }));
  EXPECT_THAT(lines(), Contains("新计算了 250 个文件的声纹"));
}

TEST_F(CheckWithProgress, FailingFilesAreLoggedAndNotSaved) {
  // Two pairs: one with a file that can be fingerprinted and one where both fail.
  lib_.write({record("/m/bad1.mp3", "h1", "s", "a"), record("/m/ok.mp3", "h2", "s", "a"),
              record("/m/bad2.mp3", "h3", "t", "a"), record("/m/bad3.mp3", "h4", "t", "a")});
  const DuplicateCheckResult r = run();
  ASSERT_EQ(r.possible_groups.size(), 2u);
  const std::vector<std::string> got = events();
  // A failure counts as a completed file, so progress still reaches 4 of 4.
  EXPECT_EQ(std::count_if(got.begin(), got.end(),
                          [](const std::string& e) {
                            return e.find("正在计算声纹... (") != std::string::npos;
                          }),
            4);
  // The counter stands at all four files while the message names only the one that produced a
  // fingerprint.
  EXPECT_THAT(got, Contains("calculating 4/4 已保存 1 个新计算的声纹数据"));
  EXPECT_THAT(lines(), Contains("正在计算声纹: /m/bad1.mp3"));
  EXPECT_THAT(lines(), Contains("声纹计算失败: /m/bad1.mp3"));
  EXPECT_THAT(lines(), Contains("  文件 0: /m/bad1.mp3，有 fingerprint: false"));
  EXPECT_THAT(lines(), Contains("  文件 1: /m/ok.mp3，有 fingerprint: true"));
  const library::FingerprintMap prints =
      library::load_fingerprint_cache(test_support::open_library(lib_.root()));
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_TRUE(prints.contains("h2"));
  const library::LibraryCacheV2 saved = lib_.read();
  EXPECT_EQ(saved.tracks[0].acoust_id, "");
  EXPECT_NE(saved.tracks[1].acoust_id, "");
}

TEST_F(CheckWithProgress, NothingNewWritesNeitherFile) {
  // Both files are tried and both fail, so the step runs but has nothing to save.
  lib_.write({record("/m/bad1.mp3", "h1", "s", "a"), record("/m/bad2.mp3", "h2", "s", "a")});
  const std::string before = slurp(lib_.data("library.json"));
  run();
  const std::vector<std::string> got = events();
  // This fragment occurs in the message before saving and in the one after it, so neither may be
  // sent.
  EXPECT_THAT(got, Not(Contains(::testing::HasSubstr("保存"))));
  EXPECT_THAT(lines(), Contains("新计算了 0 个文件的声纹"));
  EXPECT_THAT(lines(), Contains("没有新的声纹数据需要保存"));
  EXPECT_EQ(slurp(lib_.data("library.json")), before);
  EXPECT_FALSE(stdfs::exists(lib_.data("fingerprints.json")));
}

// A cached fingerprint is not computed again; the cache line is printed by the load and the check.
TEST_F(CheckWithProgress, CachedFingerprintsAreSkipped) {
  lib_.write({record("/m/a.mp3", "h1", "s", "a"), record("/m/b.mp3", "h2", "s", "a")});
  // The entry for h2 has no codes, yet its presence is enough to skip the file.
  ASSERT_TRUE(
      library::save_fingerprint_cache(test_support::open_library(lib_.root()),
                                      {{"h1", "id1", {1, 2, 3}, 2.0}, {"h2", "id2", {}, 2.0}})
          .ok());
  const std::string before = slurp(lib_.data("library.json"));
  // Drops what was logged while the cache was seeded, so the count below covers only the check.
  log_.clear();
  std::atomic<int> calls{0};
  run([&](const stdfs::path& p) {
    ++calls;
    return fake_acoust_id(p);
  });
  EXPECT_EQ(calls, 0);
  const std::vector<std::string> l = lines();
  EXPECT_EQ(std::count(l.begin(), l.end(), "已加载 2 个声纹指纹数据"), 2);
  EXPECT_THAT(l, Contains("已有声纹，跳过计算: /m/b.mp3"));
  EXPECT_THAT(l, Contains("没有新的声纹数据需要保存"));
  // Skipped files advance the progress like computed ones.
  EXPECT_THAT(events(), Contains("calculating 2/2 正在计算声纹... (2/2)"));
  EXPECT_EQ(slurp(lib_.data("library.json")), before);
}

// The library rewrite starts from the file as it is at the end: an edit made while the
// fingerprints ran stays, and a record whose file changed meanwhile keeps its own id.
TEST_F(CheckWithProgress, SaveKeepsChangesMadeDuringTheRun) {
  lib_.write({record("/m/a.mp3", "h1", "s", "a"), record("/m/b.mp3", "h2", "s", "a")});
  std::atomic<bool> edited{false};
  run([&](const stdfs::path& p) {
    // `exchange` returns the old value, so just one of the parallel calls makes the edit. Which
    // file triggers it does not matter, because saving starts after both are done.
    if (!edited.exchange(true)) {
      EXPECT_TRUE(library::update_library_cache(test_support::open_library(lib_.root()),
                                                [](library::LibraryCacheV2& c, bool) {
                                                  // The fingerprint was computed for the record with
                                                  // hash h2. With another hash in the file, the save
                                                  // must not attach that id.
                                                  c.tracks[1].file_hash = "rescanned";
                                                  c.tracks.push_back(record("/m/new.mp3", "h9"));
                                                  return Result<bool>(true);
                                                })
                      .ok());
    }
    return fake_acoust_id(p);
  });
  const library::LibraryCacheV2 saved = lib_.read();
  ASSERT_EQ(saved.tracks.size(), 3u);
  EXPECT_EQ(saved.tracks[2].abs_path, "/m/new.mp3");
  EXPECT_EQ(saved.tracks[0].acoust_id, fake_acoust_id("/m/a.mp3")->id);
  EXPECT_EQ(saved.tracks[1].file_hash, "rescanned");
  // The new hash stays and the id stays empty, so the result for the old file content was
  // discarded.
  EXPECT_EQ(saved.tracks[1].acoust_id, "");
}

// The rewrite holds the run's whole track list: a record completed from fingerprints.json (no
// acoustic id nor duration in library.json) keeps the cached values and enters the index, next to
// the records fingerprinted in this run.
TEST_F(CheckWithProgress, SaveKeepsValuesAttachedFromTheFingerprintCache) {
  // The third record is alone with its song, so it joins no group and is not fingerprinted in this
  // run.
  lib_.write({record("/m/a.mp3", "h1", "s", "a"), record("/m/b.mp3", "h2", "s", "a"),
              record("/m/c.mp3", "h3", "t", "z")});
  // Keyed by the hash of the third record, through which the check finds these values.
  ASSERT_TRUE(library::save_fingerprint_cache(test_support::open_library(lib_.root()),
                                              {{"h3", "cached", {1, 2}, 4.0}})
                  .ok());
  run();
  const library::LibraryCacheV2 saved = lib_.read();
  ASSERT_EQ(saved.tracks.size(), 3u);
  EXPECT_EQ(saved.tracks[0].acoust_id, fake_acoust_id("/m/a.mp3")->id);
  // This record was no subject of the run, yet its cached id reaches library.json with the save.
  EXPECT_EQ(saved.tracks[2].acoust_id, "cached");
  EXPECT_EQ(saved.tracks[2].duration, 4.0);
  ASSERT_TRUE(saved.acoust_index.has_value());
  // The index is built from the completed list, so position 2 is entered under the cached id.
  EXPECT_EQ(saved.acoust_index->at("cached"), (std::vector<std::uint64_t>{2}));
}

TEST_F(CheckWithProgress, UnreadableCacheAtSaveIsLoggedAndTheResultStillReturned) {
  lib_.write({record("/m/a.mp3", "h1", "s", "a"), record("/m/b.mp3", "h2", "s", "a")});
  const DuplicateCheckResult r = run([&](const stdfs::path& p) {
    // The check has already loaded its tracks when fingerprints are computed, so the broken text
    // first matters when saving.
    test_support::put(lib_.data("library.json"), "{broken");
    return fake_acoust_id(p);
  });
  ASSERT_EQ(r.possible_groups.size(), 1u);
  // The relations are still worked out after the failed save.
  EXPECT_TRUE(r.possible_groups[0].file_relations.has_value());
  // The unreadable file is left as it is and not replaced by the run's own list.
  EXPECT_EQ(slurp(lib_.data("library.json")), "{broken");
  EXPECT_THAT(events(), Not(Contains(::testing::HasSubstr("已保存"))));
  const auto entries = log_.entries();
  EXPECT_TRUE(std::any_of(entries.begin(), entries.end(), [](const auto& e) {
    // Only the start of the line is compared, as the rest is the error text.
    return e.first == log::Stream::kError && e.second.starts_with("保存缓存失败: ");
  }));
}

// Two copies of one real WAV: fingerprinted by the real acoustic id, so the relations of the
// song group see the same acoustic id.
TEST_F(CheckWithProgress, RealWavThroughTheRealFingerprint) {
  testing::write_wav(lib_.root() / "one.wav", 2.5);
  // Copied byte for byte so that both files decode to the same samples.
  stdfs::copy_file(lib_.root() / "one.wav", lib_.root() / "two.wav");
  // The hashes differ on purpose, so the relation cannot be an equal file hash and has to rest on
  // the acoustic id.
  lib_.write({record((lib_.root() / "one.wav").string(), "h1", "s", "a"),
              record((lib_.root() / "two.wav").string(), "h2", "s", "a")});
  // A null function makes the check use the real fingerprint, which needs the files to exist.
  const DuplicateCheckResult r = run(nullptr);
  ASSERT_EQ(r.possible_groups.size(), 1u);
  ASSERT_TRUE(r.possible_groups[0].file_relations.has_value());
  EXPECT_EQ(r.possible_groups[0].file_relations->at(0),
            (std::vector<FileRelation>{{1, DuplicateReason::kAcoustId, {}}}));
  const library::LibraryCacheV2 saved = lib_.read();
  // The length of a SHA-256 digest in hexadecimal.
  EXPECT_EQ(saved.tracks[0].acoust_id.size(), 64u);
  EXPECT_EQ(saved.tracks[0].acoust_id, saved.tracks[1].acoust_id);
  // Both stores have to agree on the id of the first file.
  EXPECT_EQ(
      library::load_fingerprint_cache(test_support::open_library(lib_.root())).at("h1").acoust_id,
      saved.tracks[0].acoust_id);
}

}  // namespace
}  // namespace vedided::duplicates
