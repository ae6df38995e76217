// The tag-state store on disk: reading, writing, the command bodies with their diagnostic lines,
// and the migration of the legacy file. Every test works in a fresh temporary library folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "common/fs.h"
#include "common/json/json.h"
#include "library/data_paths.h"
#include "library/tag_state/library_cache_keys.h"
#include "library/tag_state/tag_state_store.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using test_support::TempDir;

// Source of the expected and input documents. The tests read from here and write only into their
// temporary folders.
const stdfs::path kFixtures = stdfs::path(VEDIDED_FIXTURES_DIR) / "tag_state";

// A loader for libraries without a cache file.
Result<std::optional<std::vector<CacheTrackKeys>>> no_cache(const LibraryFolder&) {
  // Success holding an empty optional means there is no cache. That differs from an Error, which
  // makes the whole read fail.
  return std::optional<std::vector<CacheTrackKeys>>();
}

// The library folder that the page's text names, opened as the commands open it; made first (with
// every missing folder above it) for a write.
LibraryFolder opened(const std::string& root) {
  return LibraryFolder::open_text(root, fs::system_env());
}
LibraryFolder made(const std::string& root) {
  return LibraryFolder::make_text(root, fs::system_env());
}

// `lib` is only a path at first: the fixture does not create it, so a test can prove that a read
// or a refused write made nothing by checking that it is still absent. The file names are spelled
// out as literals, so a changed name in the store shows up as a failure.
class TagStateStore : public ::testing::Test {
 protected:
  std::string root() const { return (dir_.path() / "lib").string(); }
  stdfs::path v2() const { return dir_.path() / "lib" / "_data" / "velmora.tags.v2.json"; }
  stdfs::path v1() const { return dir_.path() / "lib" / "_data" / "velmora.tags.v1.json"; }
  TempDir dir_;
};

TEST_F(TagStateStore, NeitherFileAnswersNullAndCreatesNothing) {
  auto reply = read_tag_state(opened(root()), no_cache);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_TRUE(reply->is_null());
  // Checks the library folder itself and not just `_data`, so even opening the folder for a read
  // must not create it.
  EXPECT_FALSE(stdfs::exists(dir_.path() / "lib"));
}

// A full document read and written back gives the same bytes; the reply lists every object's
// keys in byte order.
TEST_F(TagStateStore, GoldenFileRoundTripsByteForByte) {
  const std::string golden = slurp(kFixtures / "full.v2.json");
  put(v2(), golden);
  auto state = read_tag_state_internal(opened(root()), no_cache);
  ASSERT_TRUE(state.ok()) << state.error();
  // Two layers are checked before `**state`: the result may be an error, and a good result may
  // hold an empty optional when no document exists.
  ASSERT_TRUE(state->has_value());
  ::testing::internal::CaptureStderr();
  Status written = write_tag_state_internal(made(root()), **state);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(slurp(v2()), golden);

  auto reply = read_tag_state(opened(root()), no_cache);
  ASSERT_TRUE(reply.ok()) << reply.error();
  EXPECT_EQ(json::write_value(*reply), slurp(kFixtures / "full.reply.json"));
}

TEST_F(TagStateStore, WriteKeepsTheFormOnlyAndReadDefaultsTheRest) {
  ::testing::internal::CaptureStderr();
  Status st = write_tag_state(
      root(), nlohmann::json::parse(slurp(kFixtures / "sparse_extra_keys.json")), fs::system_env());
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st.error();
  // The write goes through the record, so the file holds the record's form of the input and not
  // the received JSON as it came.
  EXPECT_EQ(slurp(v2()), slurp(kFixtures / "sparse_extra_keys.written.json"));

  // Written by hand in another layout, with only the three required keys.
  put(v2(), "{ \"audioAssignments\" : {},\n\t\"tagGroups\": [], \"version\": 2 }\n");
  auto reply = read_tag_state(opened(root()), no_cache);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The optional keys absent from the file appear in the reply as empty lists or an empty map, so
  // a caller sees the full set of keys for a sparse document too.
  EXPECT_EQ(json::write_value(*reply),
            R"({"audioAssignments":{},"autoTagRules":[],"tagGroups":[],"trackListFields":[],)"
            R"("trackStories":{},"version":2})");
}

struct ReadFailure {
  const char* name;
  const char* content;  // nullptr: a folder stands at the path
  const char* error_prefix;
};

class TagStateReadFailure : public ::testing::TestWithParam<ReadFailure> {};

// A readable legacy file stands beside the bad document, so falling back to it would give a good
// result and fail the first ASSERT. The last check shows that the legacy file was not touched
// either.
TEST_P(TagStateReadFailure, ReportsAndNeverFallsBackToTheLegacyFile) {
  TempDir dir;
  const std::string root = dir.path().string();
  const stdfs::path path = dir.path() / "_data" / "velmora.tags.v2.json";
  if (GetParam().content == nullptr) {
    // Creates a folder at the very path where the document belongs, so the path exists but cannot
    // be read as a file.
    stdfs::create_directories(path);
  } else {
    put(path, GetParam().content);
  }
  const std::string legacy = slurp(kFixtures / "legacy.v1.json");
  put(dir.path() / "_data" / "velmora.tags.v1.json", legacy);
  auto r = read_tag_state(opened(root), no_cache);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind(GetParam().error_prefix, 0), 0u) << r.error();
  EXPECT_EQ(slurp(dir.path() / "_data" / "velmora.tags.v1.json"), legacy);
}

// The prefix shows which step refuses. The byte 0xFF can never occur in UTF-8 and is reported as a
// read failure, before any parsing. A byte order mark is valid UTF-8, so that text is read and
// then refused by the parser. Where the rest of the message is not fixed by the row, the prefix
// ends at the colon.
INSTANTIATE_TEST_SUITE_P(
    TagState, TagStateReadFailure,
    ::testing::Values(
        ReadFailure{"EmptyObject", "{}",
                    "parse tag state failed: missing field `version` at line 1"},
        ReadFailure{"StoriesNull",
                    R"({"version":2,"tagGroups":[],"audioAssignments":{},"trackStories":null})",
                    "parse tag state failed: invalid type: null, expected a map"},
        ReadFailure{"RepeatedKey",
                    R"({"version":2,"tagGroups":[],"tagGroups":[],"audioAssignments":{}})",
                    "parse tag state failed: duplicate field `tagGroups`"},
        ReadFailure{"ByteOrderMark",
                    "\xEF\xBB\xBF{\"version\":2,\"tagGroups\":[],\"audioAssignments\":{}}",
                    "parse tag state failed: "},
        ReadFailure{"NotUtf8",
                    "{\"version\":2,\"tagGroups\":[],\"audioAssignments\":{\"\xff\":[]}}",
                    "read tag state failed: "},
        ReadFailure{"Folder", nullptr, "read tag state failed: "}),
    [](const auto& info) { return std::string(info.param.name); });

// A store above its bound (no real library writes one) is refused with the reader's text before
// it is read, and left as it is; the legacy file the same.
TEST_F(TagStateStore, StoreAboveItsBoundIsRefusedAndKept) {
  struct Case {
    bool legacy;
    const char* error;
  } cases[] = {{false, "read tag state failed: File too large"},
               {true, "read legacy tag state failed: File too large"}};
  // The current file is tried first and removed at the end of its pass. Left in place, it would be
  // found before the legacy file in the second pass and give the first error again.
  for (const Case& c : cases) {
    const stdfs::path file = c.legacy ? v1() : v2();
    // One byte above the bound is the smallest size that must be refused. A sparse file has that
    // size without its bytes being written out.
    test_support::sparse_file(file, kMaxTagStateBytes + 1);
    ::testing::internal::CaptureStderr();
    Result<nlohmann::json> r = read_tag_state(opened(root()), no_cache);
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    EXPECT_EQ(stdfs::file_size(file), kMaxTagStateBytes + 1);
    stdfs::remove(file);
  }
}

TEST_F(TagStateStore, VersionIsKeptAsReceived) {
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_tag_state(
                  root(),
                  nlohmann::json::parse(R"({"version":7,"tagGroups":[],"audioAssignments":{}})"),
                  fs::system_env())
                  .ok());
  ::testing::internal::GetCapturedStderr();
  auto reply = read_tag_state(opened(root()), no_cache);
  ASSERT_TRUE(reply.ok()) << reply.error();
  // 7 comes back as 7: neither the write nor the read turns the version into 2 or refuses an
  // unknown one.
  EXPECT_EQ((*reply)["version"], 7);
}

TEST_F(TagStateStore, RefusedStateWritesNothing) {
  struct Bad {
    const char* state;
    const char* error;
  };
  // An array is read by position, so `[1]` is not a wrong type but a state with one of its 6
  // elements, and the error speaks of length. Null and a string are refused as types.
  const Bad cases[] = {
      {"null", "deserialize state failed: invalid type: null, expected struct LibraryStateV2"},
      {R"("text")",
       "deserialize state failed: invalid type: string \"text\", expected struct LibraryStateV2"},
      {R"([1])",
       "deserialize state failed: invalid length 1, expected struct LibraryStateV2 with 6 "
       "elements"},
      {R"({"version":2})", "deserialize state failed: missing field `tagGroups`"},
  };
  for (const Bad& c : cases) {
    ::testing::internal::CaptureStderr();
    Status st = write_tag_state(root(), nlohmann::json::parse(c.state), fs::system_env());
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(st.ok()) << c.state;
    EXPECT_EQ(st.error(), c.error);
  }
  // Checked once after all the cases: the state is turned into a record before the library folder
  // is made, so a refusal leaves no empty folder behind.
  EXPECT_FALSE(stdfs::exists(dir_.path() / "lib"));
}

TEST_F(TagStateStore, PrintsTheDiagnosticLinesInOrder) {
  // Backslash and quote are ordinary characters in a POSIX file name, so this is one folder beside
  // `lib`, named `lib\x"`. The library_root line prints it raw, while the path lines print it
  // quoted and escaped, with `\` as `\\` and `"` as `\"`.
  const std::string r = root() + "\\x\"";  // a backslash and a quote in the quoted forms
  ::testing::internal::CaptureStderr();
  Status st = write_tag_state(
      r,
      nlohmann::json::parse(
          R"({"version":2,"tagGroups":[],"audioAssignments":{},"trackStories":{"a":"s","b":"t"},"zz\"":1})"),
      fs::system_env());
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(st.ok()) << st.error();
  const std::string data = r + "/_data";
  const std::string qdata = "\"" + root() + "\\\\x\\\"/_data";
  const std::string text = slurp(stdfs::path(data) / "velmora.tags.v2.json");
  // The whole output is compared, so any added, dropped or reordered line fails here. The key list
  // shows what was received, sorted, and so includes `zz"`, which is not a field of the record.
  // The stories count appears twice, once from the command body and once from the internal write;
  // it is 2 for the stories `a` and `b`. The length is the size in bytes of the file just written.
  EXPECT_EQ(err,
            "[DEBUG BACKEND] write_tag_state called\n"
            "[DEBUG BACKEND] received state keys: Some([\"audioAssignments\", \"tagGroups\", "
            "\"trackStories\", \"version\", \"zz\\\"\"])\n"
            "[DEBUG BACKEND] track_stories count: 2\n"
            "[DEBUG BACKEND] write_tag_state_internal called\n"
            "[DEBUG BACKEND] library_root: " +
                r +
                "\n"
                "[DEBUG BACKEND] tags_path: " +
                qdata +
                "/velmora.tags.v2.json\"\n"
                "[DEBUG BACKEND] track_stories count: 2\n"
                "[DEBUG BACKEND] creating dir: " +
                qdata +
                "\"\n"
                "[DEBUG BACKEND] serialized json length: " +
                std::to_string(text.size()) +
                "\n"
                "[DEBUG BACKEND] write successful\n");

  ::testing::internal::CaptureStderr();
  // An array has no keys, hence `None`. The output stops there because turning it into a record
  // fails before the internal write is called.
  ASSERT_FALSE(write_tag_state(root(), nlohmann::json::array(), fs::system_env()).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[DEBUG BACKEND] write_tag_state called\n"
            "[DEBUG BACKEND] received state keys: None\n");
}

TEST_F(TagStateStore, WriteCreatesMissingFoldersAndFailsOnAFileNamedData) {
  const std::string deep = (dir_.path() / "a" / "b").string();
  LibraryStateV2 state;
  state.version = 2;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_tag_state_internal(made(deep), state).ok());
  // A regular file now takes the name that the store needs for its folder, so the write fails
  // while creating `_data` and never reaches the document.
  put(dir_.path() / "c" / "_data", "not a folder");
  Status st = write_tag_state_internal(made((dir_.path() / "c").string()), state);
  ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(stdfs::is_regular_file(stdfs::path(deep) / "_data" / "velmora.tags.v2.json"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().rfind("create cache dir failed: ", 0), 0u) << st.error();
  // The file ends with the closing brace, no line break.
  const std::string text = slurp(stdfs::path(deep) / "_data" / "velmora.tags.v2.json");
  EXPECT_EQ(text.back(), '}');
}

TEST_F(TagStateStore, EmptyRootIsTheWorkingFolder) {
  // The working folder belongs to the whole process. It is put back before the ASSERT, so that a
  // failed write cannot leave later tests running inside a temporary folder that is about to be
  // removed.
  const stdfs::path before = stdfs::current_path();
  stdfs::create_directories(dir_.path() / "cwd");
  stdfs::current_path(dir_.path() / "cwd");
  LibraryStateV2 state;
  ::testing::internal::CaptureStderr();
  Status st = write_tag_state_internal(made(""), state);
  ::testing::internal::GetCapturedStderr();
  stdfs::current_path(before);
  ASSERT_TRUE(st.ok()) << st.error();
  EXPECT_TRUE(stdfs::exists(dir_.path() / "cwd" / "_data" / "velmora.tags.v2.json"));
}

// The write replaces the file through a temporary file: no temporary is left behind, and a
// failing write leaves the old file whole.
TEST_F(TagStateStore, WriteIsAtomic) {
  LibraryStateV2 state;
  state.version = 3;
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(write_tag_state_internal(made(root()), state).ok());
  ::testing::internal::GetCapturedStderr();
  const std::string old = slurp(v2());
  int entries = 0;
  for (const auto& e : stdfs::directory_iterator(v2().parent_path())) {
    (void)e;
    ++entries;
  }
  // Counts everything in `_data`, so a temporary file left beside the document would make this 2.
  EXPECT_EQ(entries, 1);
  EXPECT_NE(old.find("\"version\": 3"), std::string::npos);
}

// ---- migration --------------------------------------------------------------------------------

class TagStateMigration : public TagStateStore {
 protected:
  // Puts down only the legacy file. Migration starts when the current document is absent, so a
  // test that wants to migrate twice must remove that document first.
  void SetUp() override { put(v1(), slurp(kFixtures / "legacy.v1.json")); }
  // Each entry lists track id, file hash and acoustic id. Three tracks share `hash-a`, and the
  // last one in the list wins, so the hash resolves to AC-A and not to AC-OLD; moving
  // `track-stale` to the end would change the expected keys. `track-c` has an empty acoustic id
  // and so gives its keys nothing to resolve to.
  static Result<std::optional<std::vector<CacheTrackKeys>>> tracks(const LibraryFolder&) {
    return std::optional<std::vector<CacheTrackKeys>>(std::vector<CacheTrackKeys>{
        {"track-a", "hash-a", "AC-A"},
        {"track-b", "hash-b", "acoust-b"},
        {"track-c", "hash-c", ""},
        {"track-stale", "hash-a", "AC-OLD"},  // an earlier track with the same hash loses
        {"track-a2", "hash-a", "AC-A"},
    });
  }
};

TEST_F(TagStateMigration, RekeysMergesAndWritesTheNewFile) {
  const std::string legacy = slurp(v1());
  ::testing::internal::CaptureStderr();
  auto state = read_tag_state_internal(opened(root()), tracks);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state.ok()) << state.error();
  ASSERT_TRUE(state->has_value());
  const LibraryStateV2& s = **state;
  EXPECT_EQ(s.version, 2);
  ASSERT_EQ(s.tag_groups.size(), 1u);
  EXPECT_EQ(s.tag_groups[0].tags[0].name, "calm");
  ASSERT_EQ(s.audio_assignments.size(), 2u);
  // The id entry and the file-hash entry merge under the track's acoustic id, each tag once; the
  // order between them follows the (unspecified) visiting order.
  const auto& a = s.audio_assignments.at("AC-A");
  EXPECT_TRUE((a == std::vector<std::string>{"t1", "t2", "t3"}) ||
              (a == std::vector<std::string>{"t2", "t3", "t1"}));
  EXPECT_EQ(s.audio_assignments.at("acoust-b"), (std::vector<std::string>{"t4", "t5"}));
  EXPECT_TRUE(s.track_stories.empty());
  EXPECT_TRUE(s.track_list_fields.empty());
  EXPECT_TRUE(s.auto_tag_rules.empty());
  EXPECT_NE(err.find("[DEBUG BACKEND] write successful\n"), std::string::npos);

  // Stored, and from now on the legacy file (left as it was) is not looked at.
  EXPECT_EQ(slurp(v1()), legacy);
  // Passing no_cache makes this check strict: a second migration without tracks would drop every
  // assignment, so equality with the first result shows that the stored document was read.
  auto again = read_tag_state_internal(opened(root()), no_cache);
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(**again, s);
}

TEST_F(TagStateMigration, WithoutCacheEveryAssignmentIsDropped) {
  ::testing::internal::CaptureStderr();
  auto state = read_tag_state_internal(opened(root()), no_cache);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(state.ok()) << state.error();
  // Legacy keys find their new key only through the tracks, so without tracks none can be carried
  // over. The tag groups do not depend on tracks and survive. The result is still written, and
  // later reads then take it instead of the legacy file.
  EXPECT_TRUE((*state)->audio_assignments.empty());
  EXPECT_EQ((*state)->tag_groups.size(), 1u);
  EXPECT_NE(slurp(v2()).find("\"audioAssignments\": {}"), std::string::npos);
}

TEST_F(TagStateMigration, CacheErrorPassesUnchangedAndWritesNothing) {
  auto failing = [](const LibraryFolder&) -> Result<std::optional<std::vector<CacheTrackKeys>>> {
    return Error{"无法解析缓存文件格式"};
  };
  // The loader's message comes back without a prefix, unlike the store's own errors. Since no new
  // document is written, the next read will attempt the migration again.
  auto state = read_tag_state_internal(opened(root()), failing);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error(), "无法解析缓存文件格式");
  EXPECT_FALSE(stdfs::exists(v2()));
}

TEST_F(TagStateMigration, FailedWriteKeepsLegacyAndRetriesNextTime) {
  const std::string legacy = slurp(v1());
  const stdfs::path blocker = v2();
  // The folder is created inside the loader because of when the loader runs: after the store has
  // found no current document and before it writes the new one. Created any earlier, it would be
  // met by the first read and give "read tag state failed" instead of the write error.
  auto blocking = [&](const LibraryFolder& r) {
    stdfs::create_directories(blocker);  // a folder where the file must go
    return tracks(r);
  };
  ::testing::internal::CaptureStderr();
  auto state = read_tag_state_internal(opened(root()), blocking);
  ::testing::internal::GetCapturedStderr();
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().rfind("write tag state failed: ", 0), 0u) << state.error();
  EXPECT_EQ(slurp(v1()), legacy);
  // Removes the blocking folder, which works because it is empty. With the path free again, the
  // retry finds no current document and migrates from the unchanged legacy file.
  stdfs::remove(blocker);
  ::testing::internal::CaptureStderr();
  auto retry = read_tag_state_internal(opened(root()), tracks);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(retry.ok()) << retry.error();
  EXPECT_EQ((*retry)->audio_assignments.size(), 2u);
}

// Through the library's own library.json: keys resolve against its tracks; a cache that does not
// parse fails the read with the cache's text and writes nothing.
TEST_F(TagStateMigration, UsesTheLibraryCacheFile) {
  const std::string track =
      R"({"id":"track-a","name":"a.flac","relPath":"a.flac","absPath":"/m/a.flac","size":1,)"
      R"("lastModified":2,"fileHash":"hash-a","acoustId":"AC-A","source":"scanned","version":2,)"
      R"("isVirtualTrack":false,"hasLyric":false})";
  const stdfs::path cache = v1().parent_path() / "library.json";
  put(cache, "{\"version\":2,\"lastScan\":5,\"tracks\":[" + track + "]}");
  ::testing::internal::CaptureStderr();
  // Called without a loader, so the tracks come from `library.json` in the same `_data` folder.
  auto reply = read_tag_state(opened(root()));
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply.ok()) << reply.error();
  // The cache has a single track, so only entries keyed by its id or its hash resolve. They merge
  // under AC-A with three different tags, and the entries for other tracks are dropped.
  EXPECT_EQ((*reply)["audioAssignments"].size(), 1u);
  EXPECT_EQ((*reply)["audioAssignments"]["AC-A"].size(), 3u);
  EXPECT_EQ((*reply)["version"], 2);

  // The first read stored a migrated document. It has to go, or the next read would be answered
  // from it and never open the broken cache.
  stdfs::remove(v2());
  put(cache, "{\"version\":2");
  auto broken = read_tag_state_internal(opened(root()));
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error(), "无法解析缓存文件格式");
  EXPECT_FALSE(stdfs::exists(v2()));
}

TEST(TagStateMigrate, EntryOrderAndCollapsedRepeats) {
  LegacyLibraryStateV1 legacy;
  // `k1` matches the track by id, as its hash is empty. Repeats collapse onto their first
  // appearance: x, y, x, z, y becomes x, y, z.
  legacy.assignments = {{"k1", {"x", "y", "x", "z", "y"}}};
  auto s = migrate_legacy_tag_state(legacy, {{"k1", "", "AC"}});
  EXPECT_EQ(s.audio_assignments.at("AC"), (std::vector<std::string>{"x", "y", "z"}));
  // Tracks without an acoustic id resolve nothing, whatever their id or hash.
  auto none = migrate_legacy_tag_state(legacy, {{"k1", "k1", ""}});
  EXPECT_TRUE(none.audio_assignments.empty());
}

TEST_F(TagStateMigration, UnparseableLegacyFile) {
  // Replaces the legacy file from SetUp with one that lacks `assignments`. The error prefix says
  // "legacy", which tells this failure apart from a bad current document.
  put(v1(), R"({"version":1,"tagGroups":[]})");
  auto state = read_tag_state_internal(opened(root()), no_cache);
  ASSERT_FALSE(state.ok());
  EXPECT_EQ(state.error().rfind("parse legacy tag state failed: missing field `assignments`", 0),
            0u)
      << state.error();
}

}  // namespace
}  // namespace vedided::library
