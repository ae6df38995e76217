/*
 * Checks the batch_rename_tracks command: the names chosen on disk, the reply for each item, the
 * progress events and what becomes of library.json. Most tests lay out small files under a library
 * root, send items through the command dispatcher and compare the files, the reply and the cache.
 * Items run in order and later ones see what earlier ones left, so several tests depend on the
 * order within a call. One test calls the function directly with its own sink, to change the cache
 * while the batch runs.
 */
#include "editing/batch_rename.h"

#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "edit_fixture.h"
#include "edit_library.h"
#include "library/cache_update.h"
#include "scan/scan_driver.h"
#include "test_support/files.h"

namespace vedided::editing {
namespace {

namespace stdfs = std::filesystem;
using nlohmann::json;
using test_support::put;
using test_support::slurp;

class BatchRename : public testing::EditLibrary {
 protected:
  json item(const stdfs::path& file, const std::string& target) const {
    return {{"absPath", file.string()}, {"targetName", target}};
  }
  json rename(json items) { return call_ok("batch_rename_tracks", {{"items", std::move(items)}}); }
  // The payloads as sent.
  std::vector<std::string> progress() {
    std::vector<std::string> out;
    for (const auto& e : fx_.host().recorded_events()) {
      EXPECT_EQ(e.name, kBatchRenameProgressEvent);
      out.push_back(e.text);
    }
    return out;
  }
};

// The number sent is the count of items before the current one, followed by a closing event with
// the total. For 45 items that is 0, 20 and 40 at the twenties, 44 ahead of the last item and 45
// at the end. For 21 items, index 20 is both a twentieth and the last and is sent once. An empty
// batch sends a single 0.
TEST_F(BatchRename, ReportsProgressBeforeEveryTwentiethAndTheLastItem) {
  struct Case {
    std::size_t n;
    std::vector<std::size_t> currents;
  };
  const Case cases[] = {{0, {0}}, {1, {0, 1}}, {21, {0, 20, 21}}, {45, {0, 20, 40, 44, 45}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    const std::size_t before = fx_.host().recorded_events().size();
    json items = json::array();
    for (std::size_t i = 0; i < c.n; ++i) items.push_back(item(root_ / "missing.mp3", "x"));
    EXPECT_EQ(rename(items).size(), c.n);
    std::vector<std::string> events = progress();
    std::vector<std::string> expected;
    for (std::size_t current : c.currents) {
      expected.push_back("{\"current\":" + std::to_string(current) +
                         ",\"total\":" + std::to_string(c.n) + "}");
    }
    EXPECT_EQ(std::vector<std::string>(events.begin() + before, events.end()), expected);
  }
}

TEST_F(BatchRename, ChoosesNamesAndReportsEachOutcome) {
  put(root_ / "A.mp3", "a");
  put(root_ / "B.mp3", "b");
  put(root_ / "same.flac", "s");
  put(root_ / "Sub" / "c.mp3", "c");
  put(root_ / "Sub" / "d.mp3", "d");
  put(root_ / "Sub" / "noext", "n");
  put(root_ / "v.ogg", "v");
  put(root_ / "t.mp3", "t");
  put(tmp_.path() / "outside.mp3", "o");
  // The order matters. A.mp3 finds B.mp3 taken and gets number 2, which frees A.mp3 for the second
  // item; c.mp3 takes X.mp3 before d.mp3 asks for it. The failing items leave t.mp3 in place, so
  // it can be used three times. The target "Vol. 2" still gains .ogg, so the text after its dot is
  // not taken for an extension.
  const json reply = rename({
      item(root_ / "A.mp3", "B"),
      item(root_ / "B.mp3", "A"),
      item(root_ / "same.flac", "same"),
      item(root_ / "Sub" / "c.mp3", "X"),
      item(root_ / "Sub" / ".." / "Sub" / "d.mp3", "  X "),
      item(root_ / "Sub" / "noext", "plain.txt"),
      item(root_ / "v.ogg", "Vol. 2"),
      item(root_ / "t.mp3", "   "),
      item(root_ / "t.mp3", "a/b"),
      item(root_ / "t.mp3", "tab\there"),
      item(root_ / "gone.mp3", "x"),
      item(tmp_.path() / "outside.mp3", "x"),
  });
  // The error is json so that null can stand for none. It also carries the note about a numbered
  // name, so a non-null error does not mean failure: success decides.
  struct Expect {
    std::string old_name, new_name, expected_name;
    bool success, conflict;
    json error;
  };
  const std::string note = "目标文件名已存在，自动重命名为";
  // How far an item gets decides which names are filled in: a missing or outside file has none, an
  // empty target has only the old name, and a rejected name is still reported with the extension
  // added.
  const Expect expect[] = {
      {"A.mp3", "B (2).mp3", "B.mp3", true, true, note + "\"B (2).mp3\""},
      {"B.mp3", "A.mp3", "A.mp3", true, false, nullptr},
      {"same.flac", "same.flac", "same.flac", true, false, nullptr},
      {"c.mp3", "X.mp3", "X.mp3", true, false, nullptr},
      {"d.mp3", "X (2).mp3", "X.mp3", true, true, note + "\"X (2).mp3\""},
      {"noext", "plain.txt", "plain.txt", true, false, nullptr},
      {"v.ogg", "Vol. 2.ogg", "Vol. 2.ogg", true, false, nullptr},
      {"t.mp3", "", "", false, false, "target name is empty"},
      {"t.mp3", "a/b.mp3", "a/b.mp3", false, false, "file name should not contain path separators"},
      {"t.mp3", "tab\there.mp3", "tab\there.mp3", false, false,
       "file name contains invalid control characters"},
      {"", "", "", false, false, "file not found"},
      {"", "", "", false, false, "path not under library root"},
  };
  ASSERT_EQ(reply.size(), std::size(expect));
  for (std::size_t i = 0; i < reply.size(); ++i) {
    SCOPED_TRACE(i);
    const json& r = reply[i];
    const Expect& e = expect[i];
    std::vector<std::string> keys;
    for (const auto& [key, value] : r.items()) keys.push_back(key);
    EXPECT_EQ(keys.size(), 8u);
    EXPECT_EQ(r["oldName"], e.old_name);
    EXPECT_EQ(r["newName"], e.new_name);
    EXPECT_EQ(r["expectedName"], e.expected_name);
    EXPECT_EQ(r["success"], e.success);
    EXPECT_EQ(r["hasConflict"], e.conflict);
    EXPECT_EQ(r["error"], e.error);
    EXPECT_EQ(r["track"].is_null(), !e.success);
  }
  EXPECT_EQ(reply[4]["absPath"], (root_ / "Sub" / ".." / "Sub" / "d.mp3").string());
  EXPECT_EQ(slurp(root_ / "B (2).mp3"), "a");
  EXPECT_EQ(slurp(root_ / "A.mp3"), "b");
  EXPECT_EQ(slurp(root_ / "Sub" / "X (2).mp3"), "d");
  EXPECT_EQ(slurp(root_ / "t.mp3"), "t");
  EXPECT_EQ(reply[2]["track"]["id"], library::track_id_from_rel_path("same.flac"));
}

// nlohmann::json sorts the keys of an object it parses, so the order can only be checked on the
// raw reply text.
TEST_F(BatchRename, ResultKeysComeInTheirOrder) {
  put(root_ / "a.mp3", "a");
  const std::string reply = call("batch_rename_tracks", {{"items", {item(root_ / "gone", "x")}}});
  EXPECT_EQ(reply, "[{\"absPath\":\"" + (root_ / "gone").string() +
                       "\",\"oldName\":\"\",\"newName\":\"\",\"expectedName\":\"\","
                       "\"success\":false,\"hasConflict\":false,\"error\":\"file not found\","
                       "\"track\":null}]");
}

TEST_F(BatchRename, ItemsReadAsObjectsOrPairs) {
  put(root_ / "a.mp3", "a");
  put(root_ / "b.mp3", "b");
  // An unknown key such as k is ignored. The object item also keeps the outer list an array:
  // braces holding nothing but pairs led by a string would become one json object.
  json reply = rename({json{{"absPath", (root_ / "a.mp3").string()}, {"targetName", "x"}, {"k", 1}},
                       json::array({(root_ / "b.mp3").string(), "y"})});
  EXPECT_EQ(reply[0]["newName"], "x.mp3");
  EXPECT_EQ(reply[1]["newName"], "y.mp3");
  for (json bad : {json{{"absPath", "a"}}, json{{"absPath", "a"}, {"targetName", 5}},
                   json::array({"a"}), json::array({"a", "b", "c"}), json("a")}) {
    SCOPED_TRACE(bad.dump());
    EXPECT_TRUE(call("batch_rename_tracks", {{"items", {bad}}}).starts_with("ERR:invalid args"));
  }
  EXPECT_TRUE(call("batch_rename_tracks", {{"items", "x"}}).starts_with("ERR:invalid args"));
  // Two items send 0, 1 and 2; the rejected calls must fail before sending anything.
  EXPECT_EQ(fx_.host().recorded_events().size(), 3u);  // only the first call ran
}

TEST_F(BatchRename, LyricFollowsOnlyToAFreeName) {
  put(root_ / "A.mp3", "a");
  put(root_ / "A.lrc", "la");
  put(root_ / "A.txt", "ta");
  put(root_ / "C.mp3", "c");
  put(root_ / "C.lrc", "lc");
  put(root_ / "D.lrc", "ld");
  json reply = rename({item(root_ / "A.mp3", "B"), item(root_ / "C.mp3", "D")});
  EXPECT_TRUE(reply[0]["success"]);
  EXPECT_TRUE(reply[1]["success"]);
  EXPECT_EQ(slurp(root_ / "B.lrc"), "la");
  EXPECT_TRUE(stdfs::exists(root_ / "A.txt"));
  EXPECT_EQ(slurp(root_ / "C.lrc"), "lc");
  EXPECT_EQ(slurp(root_ / "D.lrc"), "ld");
}

TEST_F(BatchRename, NumbersUpToAThousandAndNeverReplaces) {
  put(root_ / "a.mp3", "mine");
  put(root_ / "X.mp3", "0");
  // Together with X.mp3 this takes every name up to number 1000, where the search stops. That last
  // name is then tried although it is taken, and the rename must refuse to replace it, which
  // leaves both files as they were.
  for (int k = 2; k <= 1000; ++k) put(root_ / ("X (" + std::to_string(k) + ").mp3"), "k");
  json r = rename({item(root_ / "a.mp3", "X")})[0];
  EXPECT_EQ(r["newName"], "X (1000).mp3");
  EXPECT_TRUE(r["error"].get<std::string>().starts_with("rename failed: "));
  EXPECT_EQ(slurp(root_ / "a.mp3"), "mine");
  EXPECT_EQ(slurp(root_ / "X (1000).mp3"), "k");
}

TEST_F(BatchRename, StoresCachedRecordsAndBuildsOthersAfresh) {
  put(root_ / "a.mp3", "a");
  put(root_ / "Sub" / "b.FLAC", "bb");
  library::TrackV2 a = record("a.mp3", "ac");
  a.title = "Title";
  // The real file has one byte. The false size shows that a cached record is carried over whole,
  // with just the four fields below changed.
  a.size = 99;
  store_tracks({record("z.mp3", "ac"), a});
  json reply = rename({item(root_ / "a.mp3", "renamed"), item(root_ / "Sub" / "b.FLAC", "c")});

  library::TrackV2 expected = a;
  expected.rel_path = "renamed.mp3";
  expected.id = library::track_id_from_rel_path("renamed.mp3");
  expected.name = "renamed.mp3";
  expected.abs_path = (root_ / "renamed.mp3").string();
  library::LibraryCacheV2 after = load();
  ASSERT_EQ(after.tracks.size(), 2u);  // the fresh record is not stored
  EXPECT_EQ(after.tracks[1], expected);
  EXPECT_EQ(after.acoust_index->at("ac"), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(reply[0]["track"]["title"], "Title");

  // A file without a record gets one from the file alone: size 2 for its two bytes, a lower-case
  // format although the name keeps .FLAC, and no hash or acoustic id worked out.
  const json fresh = reply[1]["track"];
  EXPECT_EQ(fresh["relPath"], "Sub/c.FLAC");
  EXPECT_EQ(fresh["format"], "flac");
  EXPECT_EQ(fresh["size"], 2);
  EXPECT_EQ(fresh["fileHash"], "");
  EXPECT_EQ(fresh["acoustId"], "");
  EXPECT_EQ(fresh["hasLyric"], false);
  EXPECT_FALSE(fresh.contains("title"));
}

// b.mp3 exists only once the first item is done, and its record has to be found under the new path
// although library.json is written just once per call.
TEST_F(BatchRename, LaterItemsFindRecordsEarlierItemsRenamed) {
  put(root_ / "a.mp3", "a");
  store_tracks({record("a.mp3", "ac")});
  json reply = rename({item(root_ / "a.mp3", "b"), item(root_ / "b.mp3", "c")});
  EXPECT_EQ(reply[1]["track"]["acoustId"], "ac");
  EXPECT_EQ(load().tracks.at(0).rel_path, "c.mp3");
}

// What tells one version of a file from the next: every writer of library.json replaces it.
struct Stamp {
  bool exists = false;
  ino_t inode = 0;
  std::int64_t mtime_ns = 0;
  bool operator==(const Stamp&) const = default;
};
// An absent file gives the default Stamp, so a file that appears differs by its exists flag. The
// time is joined to nanoseconds because two writes may fall within one second.
Stamp stamp_of(const stdfs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return {};
  return {true, st.st_ino, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

// Every call writes library.json once, whatever its items did: compactly, with the acoustic-id
// index rebuilt from the tracks. An absent file becomes an empty cache where `_data` exists.
TEST_F(BatchRename, WritesTheCacheOncePerCallAlsoWhenNothingWasRenamed) {
  put(root_ / "a.mp3", "a");
  put(root_ / "b.mp3", "b");
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> items;  // (rel, target)
  };
  // Each case leaves a.mp3 and b.mp3 as it found them, the last by going to c and back, so the
  // cases can run twice over the same files and share one expected text.
  const Case cases[] = {
      {"no items", {}},
      {"every item fails", {{"gone.mp3", "x"}, {"a.mp3", "  "}, {"a.mp3", "x/y"}}},
      {"a cached track keeps its name", {{"a.mp3", "a"}}},
      {"a track without a record is renamed", {{"b.mp3", "c"}, {"c.mp3", "b"}}},
  };
  // The cache as stored before each call: pretty-printed and without an index.
  library::LibraryCacheV2 stored;
  stored.last_scan = 7;
  stored.tracks = {record("a.mp3", "ac")};
  std::string compact;
  stored.serialize(compact);
  const std::string pretty = json::parse(compact).dump(2);
  library::LibraryCacheV2 expected = stored;
  library::rebuild_acoust_index(expected);
  std::string expected_text;
  expected.serialize(expected_text);
  library::LibraryCacheV2 empty;
  library::rebuild_acoust_index(empty);
  std::string empty_text;
  empty.serialize(empty_text);

  for (bool absent : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (absent ? ", no library.json" : ""));
      std::error_code ec;
      stdfs::remove(cache_file(), ec);
      if (!absent) put(cache_file(), pretty);
      const Stamp before = stamp_of(cache_file());
      json items = json::array();
      for (const auto& [rel, target] : c.items) items.push_back(item(root_ / rel, target));
      rename(items);
      EXPECT_NE(stamp_of(cache_file()), before);
      EXPECT_EQ(slurp(cache_file()), absent ? empty_text : expected_text);
    }
  }
  // Without `_data` nothing is created, and the call still answers every item.
  stdfs::remove_all(library::data_dir_path(root_));
  const json reply = rename({item(root_ / "a.mp3", "renamed")});
  EXPECT_TRUE(reply.at(0)["success"]);
  EXPECT_FALSE(stdfs::exists(library::data_dir_path(root_)));
}

TEST_F(BatchRename, DamagedCacheIsLeftAlone) {
  put(root_ / "a.mp3", "a");
  put(cache_file(), "{damaged");
  // The rename does not depend on the cache: with an unreadable one the record is built from the
  // file, hence the empty hash, and the damaged text is not overwritten.
  json reply = rename({item(root_ / "a.mp3", "b")});
  EXPECT_TRUE(reply[0]["success"]);
  EXPECT_EQ(reply[0]["track"]["fileHash"], "");
  EXPECT_EQ(slurp(cache_file()), "{damaged");
}

// The batch's records are the ones the scan makes for the renamed files: a scanned track's whole
// record, and a new file's place and format.
TEST_F(BatchRename, RecordsAgreeWithTheScan) {
  stdfs::copy_file(testing::tag_fixture("tagged.mp3"), root_ / "Song.mp3");
  put(root_ / "Song.lrc", "[00:01.00]la");
  // This scan records Song.mp3 before the batch runs. Late.FLAC is copied in only afterwards, so
  // it has no record and the batch must build one.
  ASSERT_TRUE(scan::scan_library_v2(root_.string(), nullptr, nullptr).ok());
  stdfs::create_directories(root_ / "Sub");
  stdfs::copy_file(testing::tag_fixture("tagged.flac"), root_ / "Sub" / "Late.FLAC");

  const json reply =
      rename({item(root_ / "Song.mp3", "Renamed"), item(root_ / "Sub" / "Late.FLAC", "Fresh")});
  ASSERT_TRUE(reply[0]["success"]) << reply.dump();
  ASSERT_TRUE(reply[1]["success"]) << reply.dump();

  Result<scan::ScanOutcome> rescan = scan::scan_library_v2(root_.string(), nullptr, nullptr);
  ASSERT_TRUE(rescan.ok()) << rescan.error();
  auto scanned = [&](const std::string& rel) {
    for (const library::TrackV2& t : rescan->tracks) {
      if (t.rel_path != rel) continue;
      std::string text;
      t.serialize(text);
      return json::parse(text);
    }
    ADD_FAILURE() << "no scanned record " << rel;
    return json();
  };
  const json renamed = scanned("Renamed.mp3");
  EXPECT_FALSE(renamed["acoustId"].get<std::string>().empty());
  EXPECT_TRUE(renamed["hasLyric"]);
  EXPECT_EQ(reply[0]["track"], renamed);

  const json fresh = scanned("Sub/Fresh.FLAC");
  // Only these fields are compared, since a record built by the batch leaves the hash and acoustic
  // id empty.
  for (const char* key : {"id", "name", "relPath", "absPath", "size", "lastModified", "format",
                          "source", "version", "isVirtualTrack"}) {
    EXPECT_EQ(reply[1]["track"][key], fresh[key]) << key;
  }
}

// An event sink that runs a step once, at the first event: after the batch read the cache and
// before its first item, as another command's edit would land.
class MidBatchSink final : public host::EventSink {
 public:
  explicit MidBatchSink(std::function<void()> step) : step_(std::move(step)) {}
  Status emit(std::string_view, std::string) override {
    // The member is emptied before the step is called, so later events, and any sent from within
    // the step, do nothing.
    if (step_) std::exchange(step_, nullptr)();
    return ok_status();
  }

 private:
  std::function<void()> step_;
};

TEST_F(BatchRename, KeepsEditsMadeToTheCacheWhileItRuns) {
  put(root_ / "a.mp3", "a");
  store_tracks({record("a.mp3"), record("other.mp3")});
  MidBatchSink sink([&] {
    ASSERT_TRUE(library::update_library_cache(test_support::open_library(root_),
                                              [](library::LibraryCacheV2& c, bool) {
                                                c.tracks[1].title = "edited meanwhile";
                                                c.tracks.push_back(c.tracks[1]);
                                                c.tracks.back().rel_path = "added.mp3";
                                                return Result<bool>(true);
                                              })
                    .ok());
  });
  auto results =
      batch_rename_tracks(fx_.state(), sink, {{(root_ / "a.mp3").string(), "b"}}, fs::system_env());
  ASSERT_TRUE(results.ok());
  library::LibraryCacheV2 after = load();
  // Writing back the copy read at the start would leave two tracks and lose the new title. The
  // batch must apply its rename to the cache as it stands when it writes.
  ASSERT_EQ(after.tracks.size(), 3u);
  EXPECT_EQ(after.tracks[0].rel_path, "b.mp3");
  EXPECT_EQ(after.tracks[1].title, "edited meanwhile");
  EXPECT_EQ(after.tracks[2].rel_path, "added.mp3");
}

TEST(BatchRenameState, NeedsALibraryRootBeforeAnyEvent) {
  shell::testing::DispatchFixture fx{commands()};
  EXPECT_EQ(fx.reply_text("batch_rename_tracks", {{"items", json::array()}}),
            "ERR:library root not set");
  // Even an empty batch sends one event when the root is set, so an empty list shows that the root
  // is checked first.
  EXPECT_TRUE(fx.host().recorded_events().empty());
}

}  // namespace
}  // namespace vedided::editing
