/*
 * Follows an audio file to the virtual tracks of its cue sheet: finding the sheet beside it,
 * choosing between that sheet and an embedded one, and deriving the fields of each track. The
 * tests that need files work in a temporary folder of their own, while the field tests parse a
 * sheet from text in memory and pair it with a made-up parent. Log lines go to the standard error
 * stream, so they are captured around the call and compared as text.
 */
#include "cue_parser/cue_virtual_tracks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "common/digest.h"
#include "cue_parser/companion.h"
#include "test_support/fixtures_dir.h"

namespace vedided::cue_parser {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

namespace fs = std::filesystem;

// Gives each test a new folder and deletes it with all its contents afterwards. The aliases of
// this class further down exist because TEST_F takes the suite name from the class name it is
// given.
class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable string
    // and not a constant.
    std::string pattern = (fs::temp_directory_path() / "vedided-cuevt-XXXXXX").string();
    dir_ = mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path write(const std::string& name, const std::string& bytes) {
    // The unnamed stream is closed at the end of this statement, so the bytes are in the file
    // before the path is returned. An existing file is truncated.
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return dir_ / name;
  }
  fs::path copy(const std::string& fixture, const std::string& name) {
    // Without copy options an existing target is an error, so a name can be copied to once per
    // test.
    fs::copy_file(fs::path(VEDIDED_FIXTURES_DIR) / fixture, dir_ / name);
    return dir_ / name;
  }
  fs::path dir_;
};

using FindCompanionCue = TempFolder;

// The files are added from the weakest candidate to the strongest, and each step checks that the
// right one wins: "album.flac.cue" is ignored, "album .cue" is taken while it is alone, and
// "album.cue" then goes before it. Adding them in another order would hide the precedence.
TEST_F(FindCompanionCue, StemDotCueThenStemSpaceDotCue) {
  auto audio = write("album.flac", "");
  EXPECT_EQ(find_companion_cue(audio), std::nullopt);
  write("album.flac.cue", "");
  EXPECT_EQ(find_companion_cue(audio), std::nullopt);
  write("album .cue", "");
  EXPECT_EQ(find_companion_cue(audio), dir_ / "album .cue");
  write("album.cue", "");
  EXPECT_EQ(find_companion_cue(audio), dir_ / "album.cue");
  // Any entry of that name counts, and the audio file itself need not exist.
  fs::create_directory(dir_ / "Live.2001.cue");
  EXPECT_EQ(find_companion_cue(dir_ / "Live.2001.mp3"), dir_ / "Live.2001.cue");
  // A link whose target is missing does not count, so the lookup has to follow the link instead of
  // just seeing its name.
  fs::create_symlink(dir_ / "nowhere", dir_ / "dangling.cue");
  EXPECT_EQ(find_companion_cue(dir_ / "dangling.wav"), std::nullopt);
  EXPECT_EQ(find_companion_cue("/"), std::nullopt);
  write("\xff\xfe.cue", "");
  EXPECT_EQ(find_companion_cue(dir_ / "\xff\xfe.flac"), std::nullopt);  // stem not UTF-8
}

// Writes cue text and runs it through the real parser, so the field tests see sheets just as
// parsing leaves them. An empty title or an absent performer leaves its line out, which is how the
// fallbacks are reached.
CueSheet sheet_of(
    std::vector<std::tuple<uint32_t, std::string, std::optional<std::string>, double>> tracks) {
  std::string text = "FILE \"album.flac\" WAVE\n";
  for (const auto& [n, title, performer, start] : tracks) {
    text += "TRACK " + std::to_string(n) + " AUDIO\n";
    if (!title.empty()) text += "TITLE \"" + title + "\"\n";
    if (performer) text += "PERFORMER \"" + *performer + "\"\n";
    // Starts must be whole seconds, as the casts drop any fraction. 400 becomes 6:40:00, which
    // reads back as 6 * 60 + 40 = 400.
    int minutes = static_cast<int>(start) / 60;
    int seconds = static_cast<int>(start) % 60;
    text += "INDEX 01 " + std::to_string(minutes) + ":" + std::to_string(seconds) + ":00\n";
  }
  auto sheet = parse_cue_content(text, "/lib/album.cue");
  EXPECT_TRUE(sheet.ok());
  return std::move(sheet).value();
}

CueParentInfo parent(std::optional<double> duration) {
  return CueParentInfo{"/lib/album.flac", "album.flac", "abcd", "Parent Artist", duration};
}

TEST(CueVirtualTrackFields, ThreeTracksOfAnAlbum) {
  CueSheet sheet =
      sheet_of({{1, "One", std::nullopt, 0}, {2, "Two", "Guest", 180}, {3, "", std::nullopt, 400}});
  auto fields = cue_virtual_track_fields(sheet, parent(600.0));
  ASSERT_EQ(fields.size(), 3u);
  // A track ends where the next one starts, and the last ends at the parent's length. With starts
  // 0, 180, 400 and a length of 600 the durations are 180 - 0, 400 - 180 and 600 - 400.
  const std::vector<double> starts{0, 180, 400}, ends{180, 400, 600}, durations{180, 220, 200};
  for (size_t i = 0; i < 3; ++i) {
    const auto& f = fields[i];
    std::string n = std::to_string(i + 1);
    // The same "#track" suffix is added to three different bases: the absolute path (then hashed)
    // for the id, the relative path, and the parent's file hash.
    EXPECT_EQ(f.id, md5_hex("/lib/album.flac#track" + n));
    EXPECT_EQ(f.rel_path, "album.flac#track" + n);
    EXPECT_EQ(f.file_hash, "abcd#track" + n);
    EXPECT_EQ(f.abs_path, "/lib/album.flac");
    EXPECT_EQ(f.source_file_path, "/lib/album.flac");
    EXPECT_EQ(f.cue_file_path, "/lib/album.cue");
    EXPECT_EQ(f.track_number, i + 1);
    EXPECT_EQ(f.start_time, starts[i]);
    EXPECT_EQ(f.end_time, ends[i]);
    EXPECT_EQ(f.duration, durations[i]);
  }
  EXPECT_EQ(fields[0].name, "1 - One");
  EXPECT_EQ(fields[2].name, "3 - Track 3");
  EXPECT_EQ(fields[2].title, "Track 3");
  EXPECT_EQ(fields[0].artist, "Parent Artist");  // no PERFORMER: the parent's artist
  EXPECT_EQ(fields[1].artist, "Guest");          // its own PERFORMER wins
  // With neither a PERFORMER nor a parent artist the field stays unset; it does not become an
  // empty string.
  CueParentInfo no_artist = parent(600.0);
  no_artist.artist.reset();
  EXPECT_EQ(cue_virtual_track_fields(sheet, no_artist)[0].artist, std::nullopt);
}

// Only the last track needs the parent's length. Unknown and 0 both leave its end open. Any other
// length becomes the end, but a duration is given only when it is positive: 450.5 - 400 = 50.5,
// while 400 - 400 and 300 - 400 give none.
TEST(CueVirtualTrackFields, LastTrackWithoutParentLength) {
  CueSheet sheet = sheet_of({{1, "A", {}, 0}, {2, "B", {}, 180}, {3, "C", {}, 400}});
  struct Case {
    std::optional<double> duration;
    std::optional<double> end;
    std::optional<double> last_duration;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, std::nullopt},  // plays to the end of the file
      {0.0, std::nullopt, std::nullopt},
      {300.0, 300.0, std::nullopt},  // shorter than the last start: no duration
      {400.0, 400.0, std::nullopt},
      {450.5, 450.5, 50.5},
  };
  for (const auto& c : cases) {
    auto fields = cue_virtual_track_fields(sheet, parent(c.duration));
    EXPECT_EQ(fields[2].end_time, c.end);
    EXPECT_EQ(fields[2].duration, c.last_duration);
    EXPECT_EQ(fields[1].end_time, 400.0);  // the others do not depend on the parent
  }
}

// The suffix and track number come from the sheet's TRACK number, not from the position: the third
// track is 5. A repeated number still yields an entry for each track, so two of the four share a
// path.
TEST(CueVirtualTrackFields, NumbersNameTheTracks) {
  CueSheet sheet =
      sheet_of({{1, "A", {}, 0}, {2, "B", {}, 60}, {5, "C", {}, 120}, {5, "D", {}, 180}});
  auto fields = cue_virtual_track_fields(sheet, parent(240.0));
  ASSERT_EQ(fields.size(), 4u);
  EXPECT_EQ(fields[2].rel_path, "album.flac#track5");
  EXPECT_EQ(fields[2].track_number, 5u);
  EXPECT_EQ(fields[3].rel_path, fields[2].rel_path);  // the later one replaces the earlier
  EXPECT_EQ(fields[3].end_time, 240.0);               // last by position
}

using CueSheetForAudio = TempFolder;

TEST_F(CueSheetForAudio, CompanionSheetFirst) {
  auto audio = copy("cue/album.flac", "album.flac");
  copy("cue/album.cue", "album.cue");
  ::testing::internal::CaptureStderr();
  auto sheet = cue_sheet_for_audio(audio);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sheet);
  EXPECT_EQ(sheet->tracks.size(), 3u);
  EXPECT_EQ(sheet->cue_path, (dir_ / "album.cue").string());
  EXPECT_EQ(sheet->tracks[1].start_time, 0.4);
  // The whole log is compared, so a companion that parses must leave this one line and nothing
  // about an embedded sheet.
  EXPECT_EQ(log, "[CUE] 找到独立 CUE 文件: \"" + (dir_ / "album.cue").string() + "\"\n");
}

TEST_F(CueSheetForAudio, BrokenCompanionFallsBackToEmbeddedSheet) {
  auto audio = copy("tags/tagged.flac", "album.flac");
  // 60 seconds is out of range, so this companion is found but fails to parse, and the sheet
  // inside the audio file gets its turn.
  write("album.cue", "TRACK 01 AUDIO\nINDEX 01 00:60:00\n");
  ::testing::internal::CaptureStderr();
  auto sheet = cue_sheet_for_audio(audio);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sheet);
  // For an embedded sheet the cue path is the audio file itself.
  EXPECT_EQ(sheet->cue_path, audio.string());
  ASSERT_EQ(sheet->tracks.size(), 2u);
  EXPECT_EQ(sheet->tracks[1].performer, "歌手");
  EXPECT_THAT(log, HasSubstr("[CUE] 解析独立 CUE 文件失败 \"" + (dir_ / "album.cue").string() +
                             "\": Seconds must be < 60, got 60\n"));
  EXPECT_THAT(log, HasSubstr("[CUE] 找到内嵌 CUE: \"" + audio.string() + "\"\n"));
}

// Goes through the ways to end without a sheet: none found, a broken companion with nothing
// embedded to fall back on, and a companion that parses but has fewer than two tracks. The first
// is silent, the others are logged.
TEST_F(CueSheetForAudio, NoUsableSheet) {
  auto plain = copy("cue/album.flac", "plain.flac");  // no sheet anywhere
  write("broken.cue", "TRACK 01 AUDIO\nINDEX 01 1:2\n");
  auto broken = copy("cue/album.flac", "broken.flac");
  write("one.cue", "TRACK 01 AUDIO\nINDEX 01 00:00:00\n");
  auto one = copy("tags/tagged.mp3", "one.mp3");
  write("none.cue", "REM no tracks\n");
  auto none = copy("tags/tagged.mp3", "none.mp3");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cue_sheet_for_audio(plain), std::nullopt);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cue_sheet_for_audio(broken), std::nullopt);
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("[CUE] 解析独立 CUE 文件失败"));

  // A companion that parses settles the choice even when it is too short to split: the exact log
  // shows no try at an embedded sheet. One track and no track give the same text.
  for (const auto& path : {one, none}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(cue_sheet_for_audio(path), std::nullopt);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[CUE] 找到独立 CUE 文件: \"" + (dir_ / path.stem()).string() + ".cue\"\n" +
                  "[CUE] " + path.string() + " 只有 1 个音轨，跳过虚拟切分\n");
  }
}

TEST_F(CueSheetForAudio, BadEmbeddedSheetIsLogged) {
  // A comment mentioning TRACK is taken for a sheet; its bad time fails the parse.
  auto audio = write("x.wav", "");
  std::ifstream in(fs::path(VEDIDED_FIXTURES_DIR) / "tags/info_only.wav", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), {});
  size_t at = bytes.find("INDEX 01 00:00:00");
  // Needed before the replace below, which would throw if given npos as its position.
  ASSERT_NE(at, std::string::npos);
  // Old and new text are both 17 bytes long, so the sizes stored in the WAV's chunk headers still
  // hold and only the frame count goes out of range.
  bytes.replace(at, 17, "INDEX 01 00:00:99");
  write("x.wav", bytes);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(cue_sheet_for_audio(audio), std::nullopt);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[CUE] 解析内嵌 CUE 失败 \"" + audio.string() +
                             "\": Frames must be < 75, got 99\n"));
  // A failed parse must not also be reported as a sheet with too few tracks.
  EXPECT_THAT(log, Not(HasSubstr("只有")));
}

// The path is printed raw, with no quotes around it and none of its own quotes escaped, unlike in
// the lines about a found sheet.
TEST(LogVirtualTracksMade, PlainPath) {
  ::testing::internal::CaptureStderr();
  log_virtual_tracks_made("/lib/a \"b\".flac", 3);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[CUE] 为 /lib/a \"b\".flac 生成 3 个虚拟音轨\n");
}

}  // namespace
}  // namespace vedided::cue_parser
