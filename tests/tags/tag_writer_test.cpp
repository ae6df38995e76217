/*
 * Tests how a user's field values become a tag edit, how that edit is saved into an audio file,
 * and how an MP3 with too long a run of zero padding is cut between two attempts at a save. The
 * text rules are checked on the edit in memory, the retry on a backend with scripted answers, and
 * the padding repair on files built byte by byte. The round trips then save fixtures through
 * TagLib and read them back with the project's own reader and with mutagen. Tests that touch files
 * use temporary directories of their own, so they share no state and can run in any order.
 */
#include "tags/tag_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio_fixture.h"
#include "tag_fixture.h"
#include "tags/mp3_padding_repair.h"
#include "tags/track_tags.h"
#include "test_support/fault_injection_env.h"
#include "test_support/files.h"
#include "test_support/tool_output.h"
#include "test_support/unprivileged.h"

namespace vedided::tags {
namespace {

using test_support::put;
using test_support::slurp;
using ::testing::HasSubstr;
using testing::TempDir;

// --- set_tag_text ---------------------------------------------------------------------------

struct TextCase {
  const char* name;
  // std::nullopt is a field that was not sent, an empty string one that was sent blank. They must
  // not be mixed up: the first leaves the key alone, the second removes it.
  std::optional<std::string> value;
  bool changed;                     // false: the edit stays empty
  std::optional<std::string> text;  // with `changed`: absent means the key is removed
};

// Trimming comes before control characters are replaced. U+0001 is not white space, so in "\x01x"
// nothing is trimmed and the text then becomes " x"; in the other order the new blank would be
// trimmed too and the result would be "x". Tab, CR and LF are control characters as well, but they
// stay when they stand inside the text.
TEST(SetTagText, AppliesTheEditingRule) {
  // Some literals are split because a \x escape takes all the hex digits that follow it: "a\x01b"
  // would hold the one escape \x01b, while "a\x01" "b" ends the escape after 01.
  const TextCase cases[] = {
      {"absent keeps", std::nullopt, false, std::nullopt},
      {"spaces remove", "   ", true, std::nullopt},
      {"empty removes", "", true, std::nullopt},
      {"trimmed", "  word \t", true, "word"},
      {"NEL and NBSP trimmed", "\u0085\u00a0word\u0085", true, "word"},
      {"ideographic space trimmed", "\u3000标题\u3000", true, "标题"},
      {"only White_Space removes", "\u3000\u0085\t\r\n", true, std::nullopt},
      {"U+0001 inside becomes a space",
       "a\x01"
       "b",
       true, "a b"},
      {"NEL inside becomes a space", "a\u0085b", true, "a b"},
      {"DEL and C1 become spaces",
       "a\x7f"
       "b\u009fc",
       true, "a b c"},
      {"tab and line breaks stay", "a\tb\r\nc", true, "a\tb\r\nc"},
      {"leading control is not trimmed",
       "\x01"
       "x",
       true, " x"},
      {"Chinese kept", "周杰伦", true, "周杰伦"},
  };
  for (const auto& c : cases) {
    TagEdit edit;
    set_tag_text(edit, ItemKey::kTrackTitle, c.value);
    // A kept field leaves no entry at all. An entry without text means something else, the removal
    // of the key, so the two outcomes are checked apart.
    if (!c.changed) {
      EXPECT_TRUE(edit.changes().empty()) << c.name;
      continue;
    }
    // ASSERT rather than EXPECT: with an empty list the index 0 below would read past its end.
    ASSERT_EQ(edit.changes().size(), 1u) << c.name;
    EXPECT_EQ(edit.changes()[0].key, ItemKey::kTrackTitle) << c.name;
    EXPECT_EQ(edit.changes()[0].text, c.text) << c.name;
  }
}

struct EditedCase {
  const char* name;
  // `shown` is what the field displays and `held` the text behind it in the file. They part where
  // the reader tidies or repairs: two blanks held in "Earth,  Wind & Fire" are shown as one.
  std::optional<std::string> value, shown, held;
  bool changed;
  std::optional<std::string> text;  // with `changed`: absent means the key is removed
};

// Both sides of the rule for a field sent whether changed or not: what the field shows or holds
// changes nothing, what differs (or an emptied field that shows text) goes through set_tag_text.
TEST(SetEditedTagText, WritesOnlyWhatDiffersFromTheShownAndTheStoredText) {
  // A sent value that equals either text is no change, and blanks around it do not count: "  Björk
  // " is trimmed to the shown "Björk". An empty value removes the key only where some text is
  // visible. With "" shown over a held "\x01" nothing is written, so the stray character stays in
  // the file.
  const EditedCase cases[] = {
      {"absent", std::nullopt, "A", "A", false, std::nullopt},
      {"as shown and stored", "Björk", "Björk", "Björk", false, std::nullopt},
      {"as shown, blanks around it", "  Björk ", "Björk", "Björk", false, std::nullopt},
      {"as shown, white space tidied", "Earth, Wind & Fire", "Earth, Wind & Fire",
       "Earth,  Wind & Fire", false, std::nullopt},
      {"as stored", "Earth,  Wind & Fire", "Earth, Wind & Fire", "Earth,  Wind & Fire", false,
       std::nullopt},
      {"as shown, repaired", "周杰伦", "周杰伦", "ÖÜ½ÜÂ×", false, std::nullopt},
      {"as shown from a fallback item", "Album Artist", "Album Artist", "Album Artist", false,
       std::nullopt},
      {"empty where nothing shows", "", std::nullopt, std::nullopt, false, std::nullopt},
      {"empty where empty text shows", " ", "", "\x01", false, std::nullopt},
      {"empty where text shows", "", "Björk", "Björk", true, std::nullopt},
      {"another text", "Bjork", "Björk", "Björk", true, "Bjork"},
      {"a text where nothing shows", "New", std::nullopt, std::nullopt, true, "New"},
      {"another text where a repaired one shows", "ÖÜ½ÜÂ× Jay", "周杰伦", "ÖÜ½ÜÂ×", true,
       "ÖÜ½ÜÂ× Jay"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagEdit edit;
    // Shown comes before held. Both have the same type, so the compiler would accept them the
    // wrong way round.
    set_edited_tag_text(edit, ItemKey::kTrackArtist, c.value, c.shown, c.held);
    if (!c.changed) {
      EXPECT_TRUE(edit.changes().empty());
      continue;
    }
    ASSERT_EQ(edit.changes().size(), 1u);
    EXPECT_EQ(edit.changes()[0].text, c.text);
  }
}

struct StoredCase {
  const char* name;
  std::optional<std::string> value;
  std::optional<std::string> stored;  // the key's own item's text
  bool changed;
  std::optional<std::string> text;  // what the change writes (nothing: a removal)
};

// The batch's rule: only the key's own stored text counts, not what the library shows.
TEST(SetStoredTagText, WritesWhatTheKeysItemDoesNotStore) {
  // The tidied "Earth, Wind & Fire" over a stored text with two blanks is a change here, while the
  // edited-field rule drops it because it equals the shown text. Blanks at the ends count on
  // neither side, and control characters in the value become blanks before the comparison:
  // "A\x01B" matches a stored "A B".
  const StoredCase cases[] = {
      {"absent", std::nullopt, "A", false, std::nullopt},
      {"as stored", "Earth,  Wind & Fire", "Earth,  Wind & Fire", false, std::nullopt},
      {"as stored, blanks around either", " ABBA", "ABBA  ", false, std::nullopt},
      {"empty where nothing is stored", "", std::nullopt, false, std::nullopt},
      {"empty where blanks are stored", " ", " ", false, std::nullopt},
      {"stored tidied otherwise", "Earth, Wind & Fire", "Earth,  Wind & Fire", true,
       "Earth, Wind & Fire"},
      {"stored mis-decoded", "周杰伦", "ÖÜ½ÜÂ×", true, "周杰伦"},
      {"not stored in this key", "ABBA", std::nullopt, true, "ABBA"},
      {"empty where text is stored", "", "ABBA", true, std::nullopt},
      {"control characters",
       "A\x01"
       "B",
       "A B", false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TagEdit edit;
    // No shown text is passed. A text the user sees only through a fallback item therefore counts
    // as not stored, and is written into this key.
    set_stored_tag_text(edit, ItemKey::kTrackArtist, c.value, c.stored);
    if (!c.changed) {
      EXPECT_TRUE(edit.changes().empty());
      continue;
    }
    ASSERT_EQ(edit.changes().size(), 1u);
    EXPECT_EQ(edit.changes()[0].text, c.text);
  }
}

// The second change of the title takes the place of the first instead of adding an entry, so the
// title stays at index 0 and the album at index 1. The absent value sent last for the album does
// not undo its earlier "album".
TEST(SetTagText, LaterChangeOfAKeyReplacesTheEarlier) {
  TagEdit edit;
  set_tag_text(edit, ItemKey::kTrackTitle, "one");
  set_tag_text(edit, ItemKey::kAlbumTitle, "album");
  set_tag_text(edit, ItemKey::kTrackTitle, " ");
  set_tag_text(edit, ItemKey::kAlbumTitle, std::nullopt);
  ASSERT_EQ(edit.changes().size(), 2u);
  EXPECT_EQ(edit.changes()[0].text, std::nullopt);
  EXPECT_EQ(edit.changes()[1].text, "album");
}

// --- save_tag_to_file's retry, through a scripted backend -------------------------------------

class ScriptedBackend final : public TagWriteBackend {
 public:
  // The answers are given out in order, one for each write().
  explicit ScriptedBackend(std::vector<Status> answers)
      : TagWriteBackend(fs::system_env()), answers_(std::move(answers)) {}
  Status write(const TagEdit&, FileType, const SaveRoot&, const std::filesystem::path& path,
               SavedTrack*) override {
    // Taken during the call and before the answer, so a cut made between two writes shows as two
    // different sizes. file_size throws for a missing path, so the track has to exist before the
    // save starts.
    sizes_seen.push_back(std::filesystem::file_size(path));
    // After the script runs out, writes succeed. A write too many thus causes no error and is seen
    // only in the length of `sizes_seen`.
    if (answers_.empty()) return ok_status();
    // Copied before the erase, which would leave a reference to the front element dangling.
    Status s = answers_.front();
    answers_.erase(answers_.begin());
    return s;
  }
  // One entry per call, so its length is also the number of writes made.
  std::vector<uintmax_t> sizes_seen;

 private:
  std::vector<Status> answers_;
};

// A std::string, so that the cases can join other text to it with +.
const std::string kUnknown(kUnknownFormatText);

// An ID3v2.4 header for a tag body of `body` bytes, the body, `gap` zero bytes, then `after`:
// by default real MPEG frames (their first sync ends the gap), so that the audio check of the
// repair's cut has audio to hold the cut file against.
std::string mp3_with_gap(size_t body, size_t gap,
                         const std::string& after = testing::mpeg_frames()) {
  // The header takes 10 bytes, so the gap starts at 10 + body and the sync stands at 10 + body +
  // gap: for a body of 20 and a gap of 1025 these are 30 and 1055. `testing::` without leading
  // colons is the fixtures' namespace here; GoogleTest's is written `::testing`.
  return testing::id3v2_head(body) + std::string(body, 'T') + std::string(gap, '\0') + after;
}

struct RetryCase {
  const char* name;
  FileType type;
  std::vector<Status> answers;
  // 1 without a retry and 2 with one. It does not reach 3, since the second answer is final even
  // when it is the unknown-format text again.
  size_t writes;
  std::optional<std::string> error;  // absent: success
};

TEST(SaveTagToFile, RetriesOnlyAnUnrecognisedMpegOnce) {
  // Two things must hold for a retry: the type is kMpeg, and the error contains the phrase, in the
  // same case, anywhere in its text. "x: ... (y)" around the phrase is still retried, and the
  // first error is then lost: the caller gets only the second answer, behind one "save tag failed:
  // ".
  const RetryCase cases[] = {
      {"success", FileType::kMpeg, {ok_status()}, 1, std::nullopt},
      {"mpeg other error",
       FileType::kMpeg,
       {make_error("disk full")},
       1,
       "save tag failed: disk full"},
      {"mpeg unknown then ok",
       FileType::kMpeg,
       {make_error(kUnknown), ok_status()},
       2,
       std::nullopt},
      {"mpeg phrase inside a longer text",
       FileType::kMpeg,
       {make_error("x: " + kUnknown + " (y)"), make_error("second")},
       2,
       "save tag failed: second"},
      {"mpeg unknown twice",
       FileType::kMpeg,
       {make_error(kUnknown), make_error(kUnknown)},
       2,
       "save tag failed: " + kUnknown},
      {"wav never retried",
       FileType::kWav,
       {make_error(kUnknown)},
       1,
       "save tag failed: " + kUnknown},
      {"aiff never retried",
       FileType::kAiff,
       {make_error(kUnknown)},
       1,
       "save tag failed: " + kUnknown},
      {"flac never retried",
       FileType::kFlac,
       {make_error(kUnknown)},
       1,
       "save tag failed: " + kUnknown},
      {"phrase is case-sensitive",
       FileType::kMpeg,
       {make_error("no format could be determined from the provided file")},
       1,
       "save tag failed: no format could be determined from the provided file"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto path = dir.path() / "a.mp3";
    put(path, mp3_with_gap(20, 10));  // repair not applicable: the second write still happens
    ScriptedBackend backend(c.answers);
    Status s = save_tag_to_file(TagEdit{}, c.type, path.parent_path(), path, backend);
    EXPECT_EQ(backend.sizes_seen.size(), c.writes) << c.name;
    if (c.error) {
      ASSERT_FALSE(s.ok()) << c.name;
      EXPECT_EQ(s.error(), *c.error) << c.name;
    } else {
      EXPECT_TRUE(s.ok()) << c.name << ": " << s.error();
    }
  }
}

TEST(SaveTagToFile, RepairRunsBetweenTheTwoWrites) {
  TempDir dir;
  auto path = dir.path() / "gap.mp3";
  // Unlike the gap of 10 in the table test, 2000 zero bytes are more than the 1024 the repair
  // leaves alone, so here it has something to cut.
  const std::string original = mp3_with_gap(40, 2000);
  put(path, original);
  // The second write fails on purpose: the cut is a change of its own, and a save that fails after
  // it does not put the padding back.
  ScriptedBackend backend({make_error(kUnknown), make_error("still broken")});
  Status s = save_tag_to_file(TagEdit{}, FileType::kMpeg, path.parent_path(), path, backend);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error(), "save tag failed: still broken");
  ASSERT_EQ(backend.sizes_seen.size(), 2u);
  EXPECT_EQ(backend.sizes_seen[0], original.size());
  EXPECT_EQ(backend.sizes_seen[1], original.size() - 2000);  // cut before the second write
  EXPECT_EQ(slurp(path).size(), original.size() - 2000);     // and stays cut
}

// --- repair_mp3_padding ---------------------------------------------------------------------

struct RepairCase {
  const char* name;
  std::string bytes;
  // Tells that a place to cut was found, not that bytes are gone: it is also true for a cut that
  // is then refused.
  bool repaired;
  // 30 in the cases here that are cut: 10 bytes of header and a body of 20.
  size_t cut_from = 0;  // with `repaired`: the tag end
  size_t cut_to = 0;    // the sync's offset
  // With `repaired`: the refusal of a cut that was found but would not keep the audio packets
  // (nothing is cut then).
  const char* refused = nullptr;
};

std::vector<RepairCase> repair_cases() {
  // Bytes 6 to 9 of an ID3v2 header are the tag size, seven bits in each byte. 0x80 in the last
  // one sets the bit that has to be clear, so the size is invalid, no tag end can be worked out
  // from it and the file is left alone.
  std::string top_bit = mp3_with_gap(20, 2000);
  top_bit[9] = static_cast<char>(0x80);
  // A sync is FF followed by a byte whose top three bits are set. DF & E0 gives C0, not E0, so FF
  // DF is none, yet it is not zero either. The gap counts as broken at 1500, and the real FF FB at
  // 2000 is not used as the place to cut.
  std::string false_sync(2000, '\0');
  false_sync[1500] = '\xff';
  false_sync[1501] = '\xdf';
  std::string false_sync_file = mp3_with_gap(20, 0, false_sync + "\xff\xfb");
  // The gap has to be longer than 1024 bytes: with 1025, bytes 30 to 1054 go; with 1024, nothing
  // does. The sync also has to lie within 256 * 1024 = 262144 bytes from the tag end. At 262142
  // its two bytes are the last ones inside, at 262144 it is outside and the repair does not apply.
  return {
      {"gap of 1025 is cut", mp3_with_gap(20, 1025), true, 30, 30 + 1025},
      {"gap of 1024 is kept", mp3_with_gap(20, 1024), false},
      {"FF E0 is a sync", mp3_with_gap(20, 1100, "\xff\xe0xx" + testing::mpeg_frames()), true, 30,
       1130},
      {"FF DF is no sync and not zero", false_sync_file, false},
      // The FF byte ends the first 8192-byte read, its partner starts the next.
      {"sync straddling two reads", mp3_with_gap(20, 8191), true, 30, 30 + 8191},
      {"sync beyond the window", mp3_with_gap(20, 256 * 1024), false},
      // Found, but the demuxer reads a gap that long into the first audio packet: the cut would
      // change the packets, and is not made.
      {"sync at the window's last pair", mp3_with_gap(20, 256 * 1024 - 2), true, 30,
       30 + 256 * 1024 - 2, "check audio failed: the audio would change"},
      {"non-zero byte in the gap", mp3_with_gap(20, 1500, std::string("\x01") + "\xff\xfb"), false},
      {"no ID3 header", "XYZ" + mp3_with_gap(20, 2000).substr(3), false},
      {"size byte with its top bit", top_bit, false},
      {"tag end at the file end", mp3_with_gap(20, 0).substr(0, 30), false},
      {"shorter than a header", "ID3\x04", false},
      {"no sync at all", mp3_with_gap(20, 3000, std::string(10, '\0')), false},
  };
}

TEST(RepairMp3Padding, CutsOnlyALongZeroGap) {
  for (const auto& c : repair_cases()) {
    TempDir dir;
    auto path = dir.path() / "t.mp3";
    put(path, c.bytes);
    auto r = repair_mp3_padding(path.parent_path(), path, fs::system_env());
    // A refused cut gives an error and no value, so this case has to be split off before `*r` is
    // read.
    if (c.refused != nullptr) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error(), c.refused) << c.name;
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      EXPECT_EQ(*r, c.repaired ? PaddingRepair::kRepaired : PaddingRepair::kNotApplicable)
          << c.name;
    }
    // For the gap of 1025 this joins bytes 0 to 29 to those from 1055 on. Comparing whole contents
    // also proves that the tag before the gap and the audio after it are unchanged.
    const std::string expected = c.repaired && c.refused == nullptr
                                     ? c.bytes.substr(0, c.cut_from) + c.bytes.substr(c.cut_to)
                                     : c.bytes;
    EXPECT_EQ(slurp(path), expected) << c.name;
    size_t entries = 0;
    // The track is alone in its directory, so any entry besides it came from the repair.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      (void)e;
      ++entries;
    }
    EXPECT_EQ(entries, 1u) << c.name << ": a temporary or backup file was left";
  }
}

TEST(RepairMp3Padding, FilesBesideTheTrackAreNeverTouched) {
  TempDir dir;
  auto path = dir.path() / "t.mp3";
  // 1500 zero bytes make the repair really write and replace. With a gap it leaves alone, the
  // neighbours would survive without proving anything.
  put(path, mp3_with_gap(20, 1500));
  // Names that an earlier repair's temporary or backup would have had.
  const std::vector<std::string> others = {
      "t.mp3.bak", "t.mp3.velmora.tmp." + std::to_string(static_cast<long>(::getpid()))};
  // The content is checked again below, so a file that was overwritten, or removed and made anew,
  // would be noticed and not only a missing one.
  for (const std::string& name : others) put(dir.path() / name, "someone else's");
  auto r = repair_mp3_padding(dir.path(), path, fs::system_env());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, PaddingRepair::kRepaired);
  for (const std::string& name : others) EXPECT_EQ(slurp(dir.path() / name), "someone else's");
  // The whole listing is compared, which also shows that the repair left no file of its own under
  // another name.
  EXPECT_EQ(test_support::names_in(dir.path()),
            (std::vector<std::string>{"t.mp3", others[0], others[1]}));
}

TEST(RepairMp3Padding, KeepsModeAndRepairsALinksTarget) {
  TempDir dir;
  auto target = dir.path() / "real.mp3";
  const std::string bytes = mp3_with_gap(20, 1500);
  put(target, bytes);
  // 0640 differs from the 0644 a new file gets under the common umask of 022, so a replacement
  // that did not take over the mode would show.
  std::filesystem::permissions(target, std::filesystem::perms(0640));
  auto link = dir.path() / "link.mp3";
  std::filesystem::create_symlink(target, link);
  // The repair is given the link, not the target. A rename onto the link's own name would put a
  // regular file in its place and leave the real track uncut, so the link has to be followed
  // first.
  auto r = repair_mp3_padding(link.parent_path(), link, fs::system_env());
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, PaddingRepair::kRepaired);
  EXPECT_TRUE(std::filesystem::is_symlink(link));
  EXPECT_EQ(slurp(target).size(), bytes.size() - 1500);
  EXPECT_EQ(std::filesystem::status(target).permissions(), std::filesystem::perms(0640));
}

// Another user's track in the editor's own folder: the cut copy could not keep its owner, so the
// track is not cut and keeps its owner, its bytes and its inode.
TEST(RepairMp3Padding, ATrackWhoseOwnerTheCopyCouldNotHaveIsLeftAlone) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the track and the editor other users";
  const test_support::UnprivilegedIds ids = test_support::unprivileged_ids();
  if (!ids.problem.empty()) GTEST_SKIP() << ids.problem;
  constexpr uid_t kOwner = 1234;
  TempDir dir;
  const auto folder = dir.path() / "lib";
  const auto path = folder / "t.mp3";
  const std::string bytes = mp3_with_gap(20, 1500);
  put(path, bytes);
  // Lets other users pass through the temporary directory to reach `lib` without being able to
  // list it.
  ASSERT_EQ(::chmod(dir.path().c_str(), 0711), 0);
  // The editor owns the folder and may create and rename files in it, so a refusal cannot come
  // from the folder's permissions.
  ASSERT_EQ(::chown(folder.c_str(), ids.uid, ids.gid), 0);
  ASSERT_EQ(::chown(path.c_str(), kOwner, kOwner), 0);
  // Everyone may read and write the track, which leaves its owner as the one thing the copy cannot
  // have.
  ASSERT_EQ(::chmod(path.c_str(), 0666), 0);
  struct stat was {};
  ASSERT_EQ(::stat(path.c_str(), &was), 0);
  // The privileges are given up in a child process, so that this one stays root for the checks
  // below and for the tests after it.
  const std::string refused = test_support::in_child(
      [&] { return test_support::drop_to(ids); },
      [&] {
        const auto r = repair_mp3_padding(folder, path, fs::system_env());
        ASSERT_FALSE(r.ok());
        // Giving a file to another user needs privileges that the child has dropped, hence EPERM.
        // The message names the creation of the temporary, a step that comes before the track is
        // replaced.
        EXPECT_EQ(r.error(), std::string("create temp failed: ") + std::strerror(EPERM));
        EXPECT_EQ(test_support::names_in(folder), std::vector<std::string>{"t.mp3"});
      });
  if (!refused.empty()) GTEST_SKIP() << refused;
  struct stat now {};
  ASSERT_EQ(::stat(path.c_str(), &now), 0);
  EXPECT_EQ(slurp(path), bytes);
  // Equal bytes alone would not prove that the track was left alone, since a copy renamed over it
  // could hold the same. Such a copy would have another inode.
  EXPECT_EQ(now.st_ino, was.st_ino);
  EXPECT_EQ(now.st_uid, kOwner);
}

// A missing file is an error and not kNotApplicable, which is an ok() result and would tell the
// caller that the file was looked at.
TEST(RepairMp3Padding, MissingFileFailsToOpen) {
  TempDir dir;
  auto r = repair_mp3_padding(dir.path(), dir.path() / "none.mp3", fs::system_env());
  ASSERT_FALSE(r.ok());
  EXPECT_THAT(r.error(), HasSubstr("open failed: "));
}

// Every step of the repair goes through the file-system environment: each one failed in turn
// names its step, and the file stays as it was with nothing beside it.
TEST(RepairMp3Padding, EachFailedStepNamesItselfAndLeavesTheFile) {
  // The opens of the way to the track (the root, the track, its folder): a repair that does not
  // apply makes those alone.
  int opens_to_the_track = 0;
  {
    TempDir dir;
    auto path = dir.path() / "t.mp3";
    // No ID3 header, so the repair returns early with success and opens no temporary, which would
    // spoil the count.
    put(path, "no tag here");
    fs::FaultInjectionEnv counting{fs::system_env()};
    ASSERT_TRUE(repair_mp3_padding(dir.path(), path, counting).ok());
    opens_to_the_track = counting.count(fs::FsCall::kOpen);
  }
  // With fewer than three opens, the step for the folder would fail the same call as the step for
  // the root or for the track.
  ASSERT_GE(opens_to_the_track, 3);
  struct Step {
    const char* name;
    fs::FsCall call;
    // Counts from 1 among the calls of that one kind: read 1 is the header, read 2 the scan and
    // read 3 the audio check. A change in the number or order of the repair's reads or opens
    // shifts these values.
    int n;
    const char* message;
  } steps[] = {
      {"the open of the root", fs::FsCall::kOpen, 1, "open failed: "},
      {"the open of the track", fs::FsCall::kOpen, 2, "open failed: "},
      {"the open of its folder", fs::FsCall::kOpen, opens_to_the_track, "open failed: "},
      {"the look at the opened file", fs::FsCall::kStat, 1, "open failed: "},
      {"the header read", fs::FsCall::kRead, 1, "read id3 header failed: "},
      {"the scan for the sync", fs::FsCall::kRead, 2, "read failed: "},
      {"a read of the audio check", fs::FsCall::kRead, 3, "check audio failed: "},
      {"the temporary", fs::FsCall::kOpen, opens_to_the_track + 1, "create temp failed: "},
      {"the copy of the head", fs::FsCall::kWrite, 1, "copy head failed: "},
      {"the rename", fs::FsCall::kRename, 1, "replace failed: "},
  };
  // The gap must be one that gets cut: otherwise the run would end before the audio check, the
  // temporary and the rename, and those faults would never be reached.
  const std::string bytes = mp3_with_gap(20, 1500);
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    TempDir dir;
    auto path = dir.path() / "t.mp3";
    put(path, bytes);
    // A new environment for each step, so that its count starts from zero again.
    fs::FaultInjectionEnv env{fs::system_env()};
    env.fail_nth(step.call, step.n, EIO);
    auto r = repair_mp3_padding(dir.path(), path, env);
    ASSERT_FALSE(r.ok());
    // The exact text is compared, because "open failed: " and "read failed: " come from different
    // steps and a loose match could hide that the wrong one failed.
    EXPECT_EQ(r.error(), std::string(step.message) + std::strerror(EIO));
    EXPECT_EQ(slurp(path), bytes);
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{"t.mp3"});
  }
}

// --- round trips through TagLib, checked with an independent reader (mutagen) ---------------

constexpr const char* kDumpScript = R"PY(
import json, sys
import mutagen
if sys.argv[1].endswith('.aac'):
    from mutagen.id3 import ID3
    tags = ID3(sys.argv[1])  # a raw ADTS stream: only its ID3v2 tag is read
else:
    tags = mutagen.File(sys.argv[1]).tags
out = {}
kind = type(tags).__name__
if hasattr(tags, 'getall'):
    out['_version'] = '2.%d' % tags.version[1]
    for frame in tags.values():
        out.setdefault(frame.HashKey, []).extend(str(t) for t in getattr(frame, 'text', []))
elif kind == 'MP4Tags':
    for k, v in tags.items():
        vals = []
        for x in v:
            if isinstance(x, bytes): vals.append(x.decode('utf-8'))
            elif isinstance(x, tuple): vals.append('%d/%d' % x)
            else: vals.append(str(x))
        out[k] = vals
elif kind == 'APEv2':
    for k, v in tags.items():
        out[k] = list(v) if v.kind == 0 else ['<binary>']
else:
    for k, v in tags:
        out.setdefault(k.upper(), []).append(v)
print(json.dumps(out, ensure_ascii=False))
)PY";

// The file's tags as mutagen sees them: key -> values.
nlohmann::json independent_dump(const TempDir& dir, const std::filesystem::path& file) {
  // Written on the first call for a directory and used again by later ones.
  auto script = dir.path() / "dump.py";
  if (!std::filesystem::exists(script)) put(script, kDumpScript);
  const std::optional<std::string> out =
      test_support::tool_output("/usr/bin/python3 " + test_support::shell_quoted(script.string()) +
                                " " + test_support::shell_quoted(file.string()));
  // A null value when the tool fails, and a discarded one when its output is not JSON, since the
  // last argument of parse turns exceptions off. Neither is an object, so callers can test
  // is_object() for both.
  if (!out) return nullptr;
  return nlohmann::json::parse(*out, nullptr, false);
}

struct RoundTrip {
  const char* fixture;
  // Keys are spelled as the dump script prints them. ID3 frames go by mutagen's HashKey, which
  // adds the description and language where a frame has them ("COMM::chi", "TXXX:CATALOG"); Vorbis
  // comment names are put in upper case; MP4 and APE keys stay as they are.
  const char* title_key;
  const char* year_key;
  const char* genre_key;
  const char* track_key;
  // For MP4 it is "5/0": the script prints the pair of track number and total as "%d/%d", and a
  // total that is not set is 0.
  const char* track_written;  // the number 5 alone: a total the file held ("/12") is gone
  std::vector<std::pair<const char*, const char*>> survivors;  // untouched items
  std::vector<const char*> gone;                               // keys the edit removed
};

// The Ogg rows hold different codecs behind one extension, so the type cannot be told from the
// name alone. For tagged.opus, YEAR must be gone after the year is written to DATE, so that no
// second, older year stays in the file.
const RoundTrip kRoundTrips[] = {
    {"tagged.mp3",
     "TIT2",
     "TDRC",
     "TCON",
     "TRCK",
     "5",
     {{"TPE1", "周杰伦"}, {"COMM::chi", "一条评论"}, {"TXXX:CATALOG", "ABC-123"}},
     {}},
    {"tagged.wav",
     "TIT2",
     "TDRC",
     "TCON",
     "TRCK",
     "5",
     {{"TALB", "范特西"}, {"COMM::chi", "一条评论"}, {"TXXX:CATALOG", "ABC-123"}},
     {}},
    {"tagged.aiff",
     "TIT2",
     "TDRC",
     "TCON",
     "TRCK",
     "5",
     {{"TALB", "范特西"}, {"COMM::chi", "一条评论"}, {"TXXX:CATALOG", "ABC-123"}},
     {}},
    {"tagged.aac",
     "TIT2",
     "TDRC",
     "TCON",
     "TRCK",
     "5",
     {{"TALB", "范特西"}, {"COMM::chi", "一条评论"}},
     {}},
    {"tagged.flac",
     "TITLE",
     "DATE",
     "GENRE",
     "TRACKNUMBER",
     "5",
     {{"ARTIST", "周杰伦"}, {"ENCODER", "Lavf59.27.100"}},
     {}},
    {"tagged.ogg", "TITLE", "DATE", "GENRE", "TRACKNUMBER", "5", {{"ARTIST", "周杰伦"}}, {}},
    {"tagged_opus.ogg",
     "TITLE",
     "DATE",
     "GENRE",
     "TRACKNUMBER",
     "5",
     {{"ARTIST", "周杰伦"}, {"ENCODER", "Lavc59.37.100 libopus"}},
     {}},
    {"tagged_flac.ogg",
     "TITLE",
     "DATE",
     "GENRE",
     "TRACKNUMBER",
     "5",
     {{"ARTIST", "周杰伦"}, {"ENCODER", "Lavc59.37.100 flac"}},
     {}},
    {"tagged_speex.ogg",
     "TITLE",
     "DATE",
     "GENRE",
     "TRACKNUMBER",
     "5",
     {{"ARTIST", "周杰伦"}, {"ENCODER", "Lavc59.37.100 libspeex"}},
     {}},
    {"tagged.opus",
     "TITLE",
     "DATE",
     "GENRE",
     "TRACKNUMBER",
     "5",
     {{"ARTIST", "周杰伦"}, {"PERFORMER", "Performer"}},
     {"YEAR"}},
    {"tagged.m4a",
     "©nam",
     "©day",
     "©gen",
     "trkn",
     "5/0",
     {{"©ART", "周杰伦"}, {"----:com.apple.iTunes:SUBTITLE", "副标题"}},
     {}},
    {"tagged.wv", "Title", "Year", "Genre", "Track", "5", {{"Artist", "周杰伦"}}, {}},
};

TEST(TaglibTagWriter, RoundTripsEveryFormatAndKeepsWhatTheEditDoesNotName) {
  for (const auto& c : kRoundTrips) {
    TempDir dir;
    auto path = dir.copy(c.fixture, c.fixture);
    auto type = file_type_of(path);
    ASSERT_TRUE(type) << c.fixture;
    TagEdit edit;
    // One edit covers three kinds of change: texts that are trimmed and written, a blank that
    // removes the genre, and a track number put in directly, without set_tag_text. The artist is
    // not named and has to survive.
    set_tag_text(edit, ItemKey::kTrackTitle, "  新的标题 Ünïcode  ");
    set_tag_text(edit, ItemKey::kYear, "2021");
    set_tag_text(edit, ItemKey::kGenre, " ");
    edit.insert_text(ItemKey::kTrackNumber, "5");
    Status s = save_tag_to_file(edit, *type, path.parent_path(), path, taglib_tag_writer());
    ASSERT_TRUE(s.ok()) << c.fixture << ": " << s.error();

    // The project's reader comes first. It could share a misunderstanding with the writer, so the
    // same fields are checked again with mutagen below.
    TrackTags back = read_track_tags(path);
    EXPECT_EQ(back.title, "新的标题 Ünïcode") << c.fixture;
    EXPECT_EQ(back.artist, "周杰伦") << c.fixture;
    EXPECT_EQ(back.year, "2021") << c.fixture;
    EXPECT_EQ(back.genre, std::nullopt) << c.fixture;
    EXPECT_EQ(back.track_number, 5u) << c.fixture;

    nlohmann::json dump = independent_dump(dir, path);
    ASSERT_TRUE(dump.is_object()) << c.fixture << ": mutagen could not read the file";
    // The null default turns a missing key into a failed comparison instead of an exception. The
    // expected side is an array of one, as the script lists the values of a key.
    EXPECT_EQ(dump.value(c.title_key, nlohmann::json()), nlohmann::json({"新的标题 Ünïcode"}))
        << c.fixture << " " << dump.dump();
    EXPECT_EQ(dump.value(c.year_key, nlohmann::json()), nlohmann::json({"2021"})) << c.fixture;
    EXPECT_EQ(dump.value(c.track_key, nlohmann::json()), nlohmann::json({c.track_written}))
        << c.fixture;
    EXPECT_FALSE(dump.contains(c.genre_key)) << c.fixture;
    for (const char* key : c.gone) EXPECT_FALSE(dump.contains(key)) << c.fixture << " " << key;
    for (const auto& [key, value] : c.survivors) {
      EXPECT_EQ(dump.value(key, nlohmann::json()), nlohmann::json({value}))
          << c.fixture << " " << key << " " << dump.dump();
    }
    // Values are collected per key, so an item that was added beside the old one instead of
    // replacing it would give a list of two. "_version" is a plain string that only ID3 tags have,
    // so it is checked apart.
    for (const auto& [key, values] : dump.items()) {
      if (key == "_version") {
        EXPECT_EQ(values, "2.4") << c.fixture;
      } else {
        EXPECT_EQ(values.size(), 1u) << c.fixture << ": " << key << " duplicated";
      }
    }
  }
}

TEST(TaglibTagWriter, CreatesThePrimaryTagWhenTheFileHasNone) {
  TempDir dir;
  auto path = dir.copy("no_tag.flac", "no_tag.flac");
  TagEdit edit;
  set_tag_text(edit, ItemKey::kTrackArtist, "王菲");
  ASSERT_TRUE(
      save_tag_to_file(edit, FileType::kFlac, path.parent_path(), path, taglib_tag_writer()).ok());
  // Read back from the file, since a save that wrote no tag at all could also have returned ok.
  EXPECT_EQ(read_track_tags(path).artist, "王菲");
}

TEST(TaglibTagWriter, LeavesOtherTagTypesAsTheyWere) {
  TempDir dir;
  auto path = dir.copy("tagged.mp3", "v1.mp3");
  // An ID3v1 tag at the end: kept byte for byte, not refilled from the new ID3v2 content.
  std::string v1 = "TAG" + std::string("Old title").append(21, '\0') + std::string(30, '\0') +
                   std::string(30, '\0') + "1999" + std::string(30, '\0') + '\x0c';
  // 3 for "TAG", 9 + 21 = 30 for the title, 30 each for artist and album, 4 for the year, 30 for
  // the comment and 1 for the genre make 128. Readers look for ID3v1 in exactly the last 128
  // bytes, so a wrong length would make it something else than a tag.
  ASSERT_EQ(v1.size(), 128u);
  put(path, slurp(path) + v1);
  TagEdit edit;
  set_tag_text(edit, ItemKey::kTrackTitle, "New");
  ASSERT_TRUE(
      save_tag_to_file(edit, FileType::kMpeg, path.parent_path(), path, taglib_tag_writer()).ok());
  const std::string after = slurp(path);
  // Were the old tag refilled from the edit, its title would now be "New" and the comparison would
  // fail.
  EXPECT_EQ(after.substr(after.size() - 128), v1);
  EXPECT_EQ(read_track_tags(path).title, "New");

  // A WAV's RIFF INFO list survives an ID3v2 write.
  auto wav = dir.copy("tagged.wav", "w.wav");
  ASSERT_TRUE(
      save_tag_to_file(edit, FileType::kWav, wav.parent_path(), wav, taglib_tag_writer()).ok());
  auto file = TaggedFile::open(wav);
  ASSERT_TRUE(file.ok());
  std::vector<TagType> listed;
  for (const auto& t : file->tags()) listed.push_back(t.tag_type);
  // The exact list also rules out a third tag added by the save, and fixes the order in which the
  // tags are listed.
  EXPECT_EQ(listed, (std::vector<TagType>{TagType::kId3v2, TagType::kRiffInfo}));
}

// The save hands back what its read-back read of the new file before writing it: what the scan's
// reader reads of the saved file, field for field, after its fallbacks and its repair of
// mis-decoded text, for every format and every kind of edit.
TEST(TaglibTagWriter, GivesWhatItsReadBackReadWhichIsWhatTheSavedFileHolds) {
  TagEdit title_gone;
  title_gone.remove(ItemKey::kTrackTitle);
  TagEdit number;
  number.insert_text(ItemKey::kTrackNumber, "7");
  // Written, removed, very long and binary content take different ways through a save; 5 edits on
  // 17 fixtures make 85 saves.
  const std::pair<const char*, TagEdit> edits[] = {
      {"a title", testing::title_edit("Nouveau titre")},
      {"a title past the room", testing::title_edit(std::string(30000, 'G'))},
      {"the title removed", title_gone},
      {"a track number", number},
      {"a front cover", testing::png_cover_edit(2000)},
  };
  for (const char* fixture : {"tagged.mp3", "tagged.aac", "tagged.aiff", "tagged.flac",
                              "tagged.m4a", "tagged.ogg", "tagged.opus", "tagged.wav", "tagged.wv",
                              "tagged_flac.ogg", "tagged_opus.ogg", "tagged_speex.ogg", "gbk.mp3",
                              "fallback.mp3", "fallback.m4a", "no_tag.flac", "info_only.wav"}) {
    for (const auto& [edit_name, edit] : edits) {
      SCOPED_TRACE(std::string(fixture) + ", " + edit_name);
      // A new copy for each pair, so that no edit starts from what the one before it left.
      TempDir dir;
      const auto path = dir.copy(fixture, fixture);
      const std::optional<FileType> type = file_type_of(path);
      ASSERT_TRUE(type);
      SavedTrack saved;
      const Status s =
          save_tag_to_file(edit, *type, path.parent_path(), path, taglib_tag_writer(), &saved);
      ASSERT_TRUE(s.ok()) << s.error();
      ASSERT_TRUE(saved.tag.has_value());
      // The left side comes from what the save handed back, the right side from a new read of the
      // file. They could differ if the save returned its edit instead of what it had read back.
      EXPECT_EQ(shown_track_tags(*saved.tag, path), read_track_tags(path));
      // The second read goes through the descriptor the save handed over, so that one has to be
      // open and readable as well.
      EXPECT_EQ(shown_basic_tags(*saved.tag, path), read_basic_tags_at(saved.file.get(), path));
    }
  }
}

// An edit that changes nothing opens the track and nothing else: the file keeps its bytes, inode
// and times whatever its tag holds, and the caller gets the track to read back.
TEST(TaglibTagWriter, AnEditThatChangesNothingWritesNothing) {
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"a.mp3", slurp(testing::fixture("tagged.mp3"))},
      {"a.flac", slurp(testing::fixture("tagged.flac"))},
      {"a.m4a", slurp(testing::fixture("tagged.m4a"))},
      {"a.wav", slurp(testing::fixture("tagged.wav"))},
      // A tag size that runs past the end, which any write refuses.
      {"past.mp3", testing::id3v2_head(100000) + testing::mpeg_frames()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto path = dir.path() / c.name;
    put(path, c.bytes);
    struct stat before {};
    ASSERT_EQ(::stat(path.c_str(), &before), 0);
    const auto type = file_type_of(path);
    ASSERT_TRUE(type);
    SavedTrack saved;
    const Status s =
        save_tag_to_file(TagEdit{}, *type, dir.path(), path, taglib_tag_writer(), &saved);
    ASSERT_TRUE(s.ok()) << s.error();
    struct stat after {};
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    // EXPECT_TRUE on the comparison, so that a failure does not print two whole audio files.
    EXPECT_TRUE(slurp(path) == c.bytes);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    // Seconds alone would miss a rewrite, since the file was made only a moment earlier and both
    // times could fall into the same second.
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(test_support::names_in(dir.path()), std::vector<std::string>{c.name});
    struct stat handed {};
    ASSERT_EQ(::fstat(saved.file.get(), &handed), 0);
    // The descriptor must refer to the very file at the path, not to a copy. The unchanged inode
    // above makes `before` valid for this comparison.
    EXPECT_EQ(handed.st_ino, before.st_ino);
    EXPECT_GE(saved.folder.get(), 0);
  }
}

TEST(TaglibTagWriter, FailuresNameTheCause) {
  TempDir dir;
  TagEdit edit;
  set_tag_text(edit, ItemKey::kTrackTitle, "x");
  // The path is missing, so the type is the only thing known about the track. The system's text
  // follows the prefix directly: the failure is not the unknown-format one, and no repair is
  // tried.
  Status missing = save_tag_to_file(edit, FileType::kMpeg, dir.path(), dir.path() / "none.mp3",
                                    taglib_tag_writer());
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "save tag failed: No such file or directory");

  auto junk = dir.path() / "junk.flac";
  // 4000 letters without the "fLaC" marker that opens a FLAC stream, so the extension and the type
  // passed in promise something the content does not keep.
  put(junk, std::string(4000, 'j'));
  Status invalid =
      save_tag_to_file(edit, FileType::kFlac, junk.parent_path(), junk, taglib_tag_writer());
  ASSERT_FALSE(invalid.ok());
  EXPECT_THAT(invalid.error(), HasSubstr("save tag failed: "));
  // A refused save must leave the file as it was, even when it is no audio file at all.
  EXPECT_EQ(slurp(junk), std::string(4000, 'j'));
}

}  // namespace
}  // namespace vedided::tags
