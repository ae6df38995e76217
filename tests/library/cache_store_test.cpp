/*
 * Checks how library.json is read, migrated and written, using a temporary library folder for the
 * disk tests and literal JSON for the conversion tests. Reading tries the current form first and
 * then the legacy one, so the texts are chosen to fit one form, both or neither. Writing has two
 * routes: the cycle stores the current form and needs the folder to exist, while
 * save_library_cache stores the legacy form and creates the folder. What the second route saves is
 * read back through the migration.
 */
#include "library/cache_store.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "common/json/json.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "test_support/files.h"
#include "test_support/fixtures_dir.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::library {
namespace {

namespace stdfs = std::filesystem;
using test_support::open_library;
using test_support::put;
using test_support::slurp;
using ::testing::HasSubstr;
using ::testing::StartsWith;

stdfs::path fixture(const char* name) {
  return stdfs::path(VEDIDED_FIXTURES_DIR) / "library" / name;
}

// Only the named file is in `dir` (no temporary file was left behind).
std::vector<std::string> entries(const stdfs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : stdfs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  return out;
}

class CacheStore : public ::testing::Test {
 protected:
  // Declaration order matters: root_ is built from tmp_ and file_ from root_. Neither path is
  // created here, so each test decides whether the library folder exists; put() makes the parent
  // folders it needs.
  test_support::TempDir tmp_;
  stdfs::path root_ = tmp_.path() / "lib";
  stdfs::path file_ = root_ / "_data" / "library.json";
};

TEST_F(CacheStore, NoFileAnswersNothingAndCreatesNothing) {
  // Success with an empty optional is how a missing cache differs from an unreadable one, which is
  // an error. The library folder itself is missing too, and opening it for the read must not make
  // it.
  Result<std::optional<LibraryCacheV2>> r = load_library_cache(open_library(root_));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_FALSE(r->has_value());
  EXPECT_FALSE(stdfs::exists(root_));
}

TEST_F(CacheStore, UnparsableTextsFitNeitherForm) {
  // The two texts holding a NUL pass their length, 39: the 38 characters of the JSON plus the NUL.
  // Built from a plain C string, the first would end at the NUL and be a valid empty cache.
  const std::string cases[] = {
      "",
      " \n\t",
      "\xEF\xBB\xBF{\"version\":2,\"lastScan\":0,\"tracks\":[]}",
      "{\"version\":2,\"lastScan\":0,\"tracks\":[]}x",
      "{\"version\":2,\"lastScan\":0,\"tracks\":[]}{}",
      "{\"version\":2,\"lastScan\":0,\"tracks\":[{\"id\":\"a\"}]}",
      "null",
      std::string("{\"version\":2,\"lastScan\":0,\"tracks\":[]}\0", 39),
      std::string("{\"version\":2,\0\"lastScan\":0,\"tracks\":[]}", 39),
  };
  for (const std::string& text : cases) {
    put(file_, text);
    Result<std::optional<LibraryCacheV2>> r = load_library_cache(open_library(root_));
    ASSERT_FALSE(r.ok()) << text;
    EXPECT_EQ(r.error(), "无法解析缓存文件格式") << text;
    EXPECT_EQ(slurp(file_), text);
  }
}

TEST_F(CacheStore, UnreadableFilesReportTheCause) {
  // 0xC3 opens a two-byte UTF-8 sequence and 0x28 cannot continue it. The bad bytes sit in `x`,
  // which is not a field of the cache, so the encoding is checked for the whole text and reported
  // as a read error, not as a wrong format.
  put(file_, "{\"version\":2,\"lastScan\":0,\"tracks\":[],\"x\":\"\xC3\x28\"}");
  Result<std::optional<LibraryCacheV2>> not_utf8 = load_library_cache(open_library(root_));
  ASSERT_FALSE(not_utf8.ok());
  EXPECT_EQ(not_utf8.error(), "read library cache failed: stream did not contain valid UTF-8");

  stdfs::remove(file_);
  // A folder under the file's name must give an error, not the empty answer that a missing file
  // gets.
  stdfs::create_directory(file_);
  Result<std::optional<LibraryCacheV2>> folder = load_library_cache(open_library(root_));
  ASSERT_FALSE(folder.ok());
  EXPECT_THAT(folder.error(), StartsWith("read library cache failed: "));
  EXPECT_THAT(folder.error(), HasSubstr("directory"));
}

// A cache above its bound (no real library writes one) is refused by the command and by the
// read-modify-write cycle before it is read, and left as it is.
TEST_F(CacheStore, CacheAboveItsBoundIsRefusedAndKept) {
  test_support::sparse_file(file_, kMaxLibraryCacheBytes + 1);
  Result<std::optional<LibraryCacheV2>> loaded = load_library_cache(open_library(root_));
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "read library cache failed: File too large");
  // Starts as the other fault, so the check for kUnreadable below can pass only if read() sets it.
  CacheReadFault fault = CacheReadFault::kUnparsable;
  Result<std::optional<LibraryCacheV2>> cycled =
      LibraryCacheCycle(open_library(root_)).read(&fault);
  ASSERT_FALSE(cycled.ok());
  // The cycle hands back the bare cause; the words in front of it in the check above come from
  // load_library_cache.
  EXPECT_EQ(cycled.error(), "File too large");
  EXPECT_EQ(fault, CacheReadFault::kUnreadable);
  EXPECT_EQ(stdfs::file_size(file_), kMaxLibraryCacheBytes + 1);
}

TEST_F(CacheStore, CurrentFormIsAnsweredAsRead) {
  put(file_, slurp(fixture("library_compact.json")));
  Result<std::optional<LibraryCacheV2>> r = load_library_cache(open_library(root_));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  const LibraryCacheV2& c = **r;
  EXPECT_EQ(c.tracks.size(), 3u);
  EXPECT_EQ(c.tracks[1].end_time, 180.0);
  ASSERT_TRUE(c.acoust_index.has_value());
  std::string again;
  c.serialize(again);
  EXPECT_EQ(again, slurp(fixture("library_compact.json")));
}

// The form is recognised by its fields and the version number plays no part, so 7 comes back as 7.
TEST_F(CacheStore, CurrentVersionIsNeverChecked) {
  put(file_, R"({"version":7,"lastScan":3,"tracks":[]})");
  Result<std::optional<LibraryCacheV2>> r = load_library_cache(open_library(root_));
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ((*r)->version, 7);
  EXPECT_EQ((*r)->last_scan, 3u);
}

TEST_F(CacheStore, LegacyFileIsMigratedAndLeftAsItIs) {
  const std::string legacy = slurp(fixture("library_legacy.json"));
  put(file_, legacy);
  Result<std::optional<LibraryCacheV2>> r = load_library_cache(open_library(root_));
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_TRUE(r->has_value());
  const LibraryCacheV2& c = **r;
  // The migrated cache gets version 2 while a migrated track gets version 1; the two numbers are
  // independent.
  EXPECT_EQ(c.version, 2);
  EXPECT_EQ(c.last_scan, 1690000000000u);
  EXPECT_FALSE(c.acoust_index.has_value());
  ASSERT_EQ(c.tracks.size(), 2u);

  // The expected track is built whole and compared with ==, so fields not set here must still have
  // their defaults after the migration. The legacy id held the file hash and moves to file_hash,
  // the new id is derived from rel_path with its backslash kept, and last_modified also fills
  // system_modified_at.
  TrackV2 a;
  a.id = "c3de659c8053f92a941bc5a7578a746f";  // MD5 of the relPath "dir\a.mp3"
  a.name = "a.mp3";
  a.rel_path = "dir\\a.mp3";
  a.abs_path = "D:\\Music\\dir\\a.mp3";
  a.size = 100;
  a.last_modified = 1600000000000;
  a.file_hash = "oldhash-1";
  a.title = "A";
  a.source = "scanned";
  a.version = 1;
  a.system_modified_at = 1600000000000;
  EXPECT_EQ(c.tracks[0], a);
  EXPECT_EQ(c.tracks[1].id, "f27e906f4cf82fbea1d4f25d51833610");
  EXPECT_EQ(c.tracks[1].file_hash, "oldhash-2");
  EXPECT_EQ(c.tracks[1].album, "B");
  EXPECT_FALSE(c.tracks[1].title.has_value());
  EXPECT_EQ(c.tracks[1].source, "manual");
  EXPECT_EQ(c.tracks[1].acoust_id, "");
  EXPECT_EQ(slurp(file_), legacy);

  // The readers of the current form alone refuse it.
  Result<std::optional<LibraryCacheV2>> current_only = test_support::read_library_cache(root_);
  ASSERT_FALSE(current_only.ok());
  EXPECT_THAT(current_only.error(), StartsWith("missing field `fileHash`"));
}

TEST_F(CacheStore, FormIsDecidedByWhichReadingSucceeds) {
  // An empty legacy list passes as current, with its own version.
  put(file_, R"({"version":1,"lastScan":9,"tracks":[]})");
  // This text fits both forms, and the current one is tried first: version 1 comes back as 1,
  // where the migration would have made it 2.
  Result<std::optional<LibraryCacheV2>> empty = load_library_cache(open_library(root_));
  ASSERT_TRUE(empty.ok() && empty->has_value());
  EXPECT_EQ((*empty)->version, 1);

  // A current file that fails its own reading but meets the legacy rules is migrated.
  const std::string track =
      R"({"id":"old","name":"n","relPath":"r","absPath":"a","size":1,"lastModified":2,)"
      R"("fileHash":"h","acoustId":"x","source":"s","version":2,"title":"T","bitrate":5})";
  // The -1 in acoustIndex cannot be a track position, which is unsigned, so the current reading
  // fails. The legacy reading ignores acoustIndex and accepts the track, because the fields it
  // needs are there.
  put(file_, R"({"version":2,"lastScan":0,"tracks":[)" + track + R"(],"acoustIndex":{"x":[-1]}})");
  Result<std::optional<LibraryCacheV2>> migrated = load_library_cache(open_library(root_));
  ASSERT_TRUE(migrated.ok() && migrated->has_value());
  const TrackV2& t = (*migrated)->tracks.at(0);
  // The legacy rules take the id `old` as the hash, so the stored fileHash `h` is lost, and so are
  // acoustId and bitrate; title is a legacy field and survives.
  EXPECT_EQ(t.file_hash, "old");
  EXPECT_EQ(t.acoust_id, "");
  EXPECT_EQ(t.version, 1);
  EXPECT_EQ(t.title, "T");
  EXPECT_FALSE(t.bitrate.has_value());
  EXPECT_FALSE((*migrated)->acoust_index.has_value());
}

// The cycle's write, the one writer of the file.
Status write_through_cycle(const stdfs::path& root, const LibraryCacheV2& cache) {
  LibraryCacheCycle cycle(open_library(root));
  return cycle.write(cache);
}

TEST_F(CacheStore, WriteIsCompactAtomicAndCreatesNoFolder) {
  Result<LibraryCacheV2> cache =
      json::read_text<LibraryCacheV2>(slurp(fixture("library_compact.json")));
  ASSERT_TRUE(cache.ok()) << cache.error();

  // The folder does not exist until `put` below creates it. Until then the cycle's write has to
  // fail, and it must not make the library folder as a side effect.
  Status missing = write_through_cycle(root_, *cache);
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), StartsWith("write failed: "));
  EXPECT_FALSE(stdfs::exists(root_));

  put(file_, "old content that is longer than nothing");
  ASSERT_TRUE(write_through_cycle(root_, *cache).ok());
  EXPECT_EQ(slurp(file_), slurp(fixture("library_compact.json")));
  EXPECT_THAT(entries(file_.parent_path()), ::testing::ElementsAre("library.json"));

  // An absent index is left out of the text, not written as null, so the file must end right after
  // the tracks array.
  cache->acoust_index.reset();
  ASSERT_TRUE(write_through_cycle(root_, *cache).ok());
  Result<std::optional<LibraryCacheV2>> back = test_support::read_library_cache(root_);
  ASSERT_TRUE(back.ok() && back->has_value()) << back.error();
  EXPECT_EQ(**back, *cache);
  EXPECT_THAT(slurp(file_), ::testing::EndsWith("\"hasLyric\":false}]}"));
}

// A library far larger than one piece of the streaming writer: the file holds exactly the
// serialised text, reads back to the same cache, and no temporary file is left.
TEST_F(CacheStore, LargeCacheIsWrittenPieceByPieceAsOneText) {
  LibraryCacheV2 cache;
  cache.last_scan = 1700000000000;
  // The names mix multi-byte characters, quotes and tabs, so a piece may end inside a character or
  // an escape and the joined text must still be right. Acoust ids repeat after 1000 tracks, which
  // gives the index lists of more than one position: tracks 1 and 1001 share `ac-1`, while every
  // third track has none.
  for (int i = 0; i < 6000; ++i) {
    TrackV2& t = cache.tracks.emplace_back();
    t.id = "id-" + std::to_string(i);
    t.name =
        "Artist " + std::to_string(i % 97) + " 乐队 - \"Song\"\t" + std::to_string(i) + ".flac";
    t.rel_path = "A/" + t.name;
    t.abs_path = "/music/" + t.rel_path;
    t.size = 1000u + static_cast<std::uint64_t>(i);
    t.file_hash = std::string(64, static_cast<char>('a' + i % 6));
    t.acoust_id = i % 3 == 0 ? "" : "ac-" + std::to_string(i % 1000);
    t.duration = 180.25 + i;
    t.title = "T" + std::to_string(i);
    t.source = "scanned";
    t.version = 2;
    t.has_lyric = i % 2 == 0;
  }
  // The index is built before the text is taken, so `expected` and the cache compared at the end
  // both contain it.
  rebuild_acoust_index(cache);
  std::string expected;
  cache.serialize(expected);
  // Guards the test itself: a text that fits in one piece would not exercise the joins between
  // pieces.
  ASSERT_GT(expected.size(), 2 * json::kStreamPiece);

  stdfs::create_directories(file_.parent_path());
  ASSERT_TRUE(write_through_cycle(root_, cache).ok());
  EXPECT_TRUE(slurp(file_) == expected);
  EXPECT_THAT(entries(file_.parent_path()), ::testing::ElementsAre("library.json"));
  Result<std::optional<LibraryCacheV2>> back = load_library_cache(open_library(root_));
  ASSERT_TRUE(back.ok() && back->has_value()) << back.error();
  EXPECT_TRUE(**back == cache);
}

TEST_F(CacheStore, SaveWritesTheLegacyShapeAndCreatesFolders) {
  // `ignored` and the track's `fileHash` are not fields of the legacy form and are dropped on
  // reading, while the absent title and album are written as explicit nulls. The version, 5, is
  // stored as given.
  Result<LibraryCache> cache = json::read_value<LibraryCache>(nlohmann::json::parse(R"({
      "version": 5, "lastScan": 77, "ignored": true,
      "tracks": [{"id": "h1", "name": "a.mp3", "relPath": "x/a.mp3", "absPath": "/m/x/a.mp3",
                  "size": 10, "lastModified": 20, "artist": "S", "source": "scanned",
                  "fileHash": "dropped"}]})"));
  ASSERT_TRUE(cache.ok()) << cache.error();
  ASSERT_TRUE(save_library_cache(root_, *cache, fs::system_env()).ok());
  EXPECT_EQ(slurp(file_),
            R"({"version":5,"lastScan":77,"tracks":[{"id":"h1","name":"a.mp3","relPath":"x/a.mp3",)"
            R"("absPath":"/m/x/a.mp3","size":10,"lastModified":20,"title":null,"artist":"S",)"
            R"("album":null,"source":"scanned"}]})");
  EXPECT_THAT(entries(file_.parent_path()), ::testing::ElementsAre("library.json"));

  // Read back through the migration.
  Result<std::optional<LibraryCacheV2>> back = load_library_cache(open_library(root_));
  ASSERT_TRUE(back.ok() && back->has_value()) << back.error();
  EXPECT_EQ((*back)->version, 2);
  EXPECT_EQ((*back)->tracks.at(0).file_hash, "h1");
  EXPECT_EQ((*back)->tracks.at(0).artist, "S");
}

TEST_F(CacheStore, SaveFailsWhenTheFolderCannotBeMade) {
  // A regular file at root_ makes it impossible to create `_data` beneath it, so the save stops at
  // the folder step.
  put(root_, "a file where the library folder should be");
  Result<LibraryCache> cache = json::read_value<LibraryCache>(
      nlohmann::json::parse(R"({"version":2,"lastScan":0,"tracks":[]})"));
  ASSERT_TRUE(cache.ok());
  Status s = save_library_cache(root_, *cache, fs::system_env());
  ASSERT_FALSE(s.ok());
  EXPECT_THAT(s.error(), StartsWith("create cache dir failed: "));
}

// The argument `cache` of save_library_cache, converted from a JSON value.
TEST(LibraryCacheArgument, Conversions) {
  // Each text is parsed first and then converted, so the messages carry no line or column.
  // 2147483648 is one above the largest i32. A record may also be given as an array in field
  // order: [2,0] is one element short of three, [2,0,[],1] is one too long, and a track needs ten
  // places, with null for an absent title, artist or album.
  struct Case {
    const char* value;
    const char* error;  // nullptr: converts
  } cases[] = {
      {R"({"version":2,"lastScan":0,"tracks":[]})", nullptr},
      {R"({"version":2,"lastScan":-1,"tracks":[]})", "invalid value: integer `-1`, expected u64"},
      {R"({"version":2147483648,"lastScan":0,"tracks":[]})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"({"lastScan":0})", "missing field `version`"},
      {R"({"version":2,"lastScan":0,"tracks":{}})", "invalid type: map, expected a sequence"},
      {"null", "invalid type: null, expected struct LibraryCache"},
      {R"([2,0])", "invalid length 2, expected struct LibraryCache with 3 elements"},
      {R"([2,0,[],1])", "invalid length 4, expected fewer elements in array"},
      {R"({"version":2,"lastScan":0,"tracks":[{"id":"a","name":"n","relPath":"r","absPath":"p",)"
       R"("size":1,"lastModified":2,"source":"s"}]})",
       nullptr},
      {R"({"version":2,"lastScan":0,"tracks":[{"source":"s","size":1}]})", "missing field `id`"},
      {R"({"version":2,"lastScan":0,"tracks":[{"id":"a","name":"n","relPath":"r","absPath":"p",)"
       R"("size":1,"source":"s"}]})",
       "missing field `lastModified`"},
      {R"({"version":2,"lastScan":0,"tracks":[{"id":"a","name":"n","relPath":"r","absPath":"p",)"
       R"("size":1,"lastModified":2,"source":"s","title":7}]})",
       "invalid type: integer `7`, expected a string"},
      {R"({"version":2,"lastScan":0,"tracks":[["a","n","r","p",1,2,null]]})",
       "invalid length 7, expected struct TrackInfo with 10 elements"},
      {R"({"version":2,"lastScan":0,"tracks":[["a","n","r","p",1,2,null,"A",null,"s"]]})", nullptr},
  };
  for (const Case& c : cases) {
    Result<LibraryCache> r = json::read_value<LibraryCache>(nlohmann::json::parse(c.value));
    if (c.error == nullptr) {
      EXPECT_TRUE(r.ok()) << c.value << ": " << r.error();
    } else {
      ASSERT_FALSE(r.ok()) << c.value;
      EXPECT_EQ(r.error(), c.error) << c.value;
    }
  }
}

TEST(LegacyTrackRead, NamesItsOwnRecord) {
  // The legacy reader has its own track type, apart from the one in the save_library_cache
  // argument, and the message shows which was used: TrackInfoV1 here, TrackInfo above.
  Result<LibraryCacheV1> r =
      json::read_text<LibraryCacheV1>(R"({"version":1,"lastScan":0,"tracks":[5]})");
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), StartsWith("invalid type: integer `5`, expected struct TrackInfoV1"));
}

}  // namespace
}  // namespace vedided::library
