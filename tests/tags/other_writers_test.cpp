// Tags as other programs write them (tests/fixtures/tags/writers, made by make.sh with lame,
// eyeD3, id3lib, FFmpeg and mutagen, and by hand for the shapes other writers leave) take an
// edit of the title, of the artist and album, and of the cover, on the whole-file road and on
// the road into the file: saved, with every item the edit does not name reading back the same
// to two readers other than the tag library (mutagen, FFmpeg) and to the scan; or, where the
// save would really lose a value, refused with the file left byte for byte as it was.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tag_fixture.h"
#include "tags/file_type.h"
#include "tags/tag_writer.h"
#include "tags/track_tags.h"
#include "test_support/files.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags {
// Its own namespace: the test sources are compiled several to a unit.
namespace other_writers {
namespace {

namespace stdfs = std::filesystem;
using test_support::put;
using test_support::slurp;
using testing::TempDir;

enum class Outcome { kSaved, kRefused };

struct WrittenFile {
  const char* name;
  Outcome outcome;
  // Of a refused file, the edit that saves it all the same: it names (and replaces) the item the
  // others would lose.
  const char* saved_by = nullptr;
};

constexpr Outcome kSaved = Outcome::kSaved;
constexpr Outcome kRefused = Outcome::kRefused;

const WrittenFile kFiles[] = {
    // The tools' own tags.
    {"lame.mp3", kSaved},
    {"lame_comment.mp3", kSaved},  // the comment's empty description: UTF-16 without a BOM
    {"lame_utf16.mp3", kSaved},
    {"eyed3_v23.mp3", kSaved},
    {"eyed3_v24.mp3", kSaved},
    {"id3lib.mp3", kSaved},
    {"ffmpeg_v23.mp3", kSaved},
    {"ffmpeg_v24.mp3", kSaved},
    {"mutagen_v23.mp3", kSaved},  // every common frame; IPLS, TORY, TYER and TDAT
    {"mutagen_v24.mp3", kSaved},
    {"ipls_v23.mp3", kSaved},
    {"podcast_v23.mp3", kSaved},  // WFED, PCST, TGID, TDES, TCAT, TKWD
    {"podcast_v24.mp3", kSaved},
    // Version 2.2, as a ripper of its era wrote it.
    {"ripper_v22.mp3", kSaved},
    {"title_artist_v22.mp3", kSaved},
    {"utf16_v22.mp3", kSaved},
    // Version 2.2 as older iTunes versions wrote it: sort frames, a date over year, day and time.
    {"sort_v22.mp3", kSaved},
    {"date_v22.mp3", kSaved},
    {"date_time_v22.mp3", kSaved},
    {"itunes_v22.mp3", kSaved},
    // A time with no day: version 2.4 has no frame for it, and the tag library drops it.
    {"time_without_day_v22.mp3", kRefused},
    // A grouped album: the tag library writes no frame grouped (the album edit replaces it).
    {"grouped_v23.mp3", kRefused, "artist and album"},
    {"grouped_v24.mp3", kRefused, "artist and album"},
    {"grouped_v24_length.mp3", kRefused, "artist and album"},
    // URLs ending in a NUL, and without one.
    {"url_nul_v23.mp3", kSaved},
    {"url_nul_v24.mp3", kSaved},
    {"url_plain_v24.mp3", kSaved},
    // Genre references, refinements and escapes.
    {"genre_rx_v23.mp3", kSaved},
    {"genre_cr_v23.mp3", kSaved},
    {"genre_255_v23.mp3", kSaved},
    {"genre_escape_v23.mp3", kSaved},
    {"genre_live_rock_v23.mp3", kSaved},
    {"genre_refined_v23.mp3", kSaved},
    {"genre_hip_hop_v23.mp3", kSaved},
    {"genre_empty_parens_v23.mp3", kSaved},
    {"genre_live_rock_v24.mp3", kSaved},
    {"genre_list_v24.mp3", kSaved},
    {"genre_numbers_v24.mp3", kSaved},
    // Extended headers, in every container that holds an ID3v2 tag.
    {"extended_v23.mp3", kSaved},
    {"extended_v23_crc.mp3", kSaved},
    {"extended_v24.mp3", kSaved},
    {"extended_v24_crc.mp3", kSaved},
    {"extended_v23.aac", kSaved},
    {"extended_v23_crc.aac", kSaved},
    {"extended_v24.aac", kSaved},
    {"extended_v24_crc.aac", kSaved},
    {"extended_v23.wav", kSaved},
    {"extended_v23_crc.wav", kSaved},
    {"extended_v24.wav", kSaved},
    {"extended_v24_crc.wav", kSaved},
    {"extended_v23.aiff", kSaved},
    {"extended_v23_crc.aiff", kSaved},
    {"extended_v24.aiff", kSaved},
    {"extended_v24_crc.aiff", kSaved},
    // A size that fits no form: where the frames start is known to no reader.
    {"extended_misfit_v23.mp3", kRefused},
    {"extended_misfit_v24.mp3", kRefused},
    {"rf64_id3_after_data.wav", kSaved},
    // A second tag behind the first: its items are kept only where the first holds their keys.
    {"second_tag_copy.mp3", kSaved},
    {"second_tag_more.mp3", kRefused},
    // Frames that version 2.4 no longer has, which the tag library drops.
    {"dropped_tsiz_v23.mp3", kRefused},
    {"dropped_trda_v23.mp3", kRefused},
    {"dropped_rvad_v23.mp3", kRefused},
    {"dropped_equa_v23.mp3", kRefused},
    {"empty_value.flac", kSaved},
};

struct NamedEdit {
  const char* name;
  TagEdit edit;
  std::vector<std::string> mutagen_keys;  // the keys it names in the dump below
  std::vector<std::string> ffmpeg_keys;
};

std::vector<NamedEdit> edits() {
  TagEdit artist_album;
  artist_album.insert_text(ItemKey::kTrackArtist, "New artist");
  artist_album.insert_text(ItemKey::kAlbumTitle, "New album");
  return {
      {"title", testing::title_edit("New title"), {"TIT2", "TITLE"}, {"title"}},
      {"artist and album", artist_album, {"TPE1", "TALB", "ARTIST", "ALBUM"}, {"artist", "album"}},
      {"cover", testing::png_cover_edit(300), {"APIC:3"}, {}}};
}

// The primary tag's items as mutagen reads them, one JSON object a file: ID3v2 frames by their
// hash key (a version 2.2 or 2.3 tag read as version 2.4), pictures by their type and description
// with their bytes' length and sum; Vorbis comments by their upper-cased names, an empty value
// left out (it holds nothing); null for a file it cannot read (it reads no RF64 file).
constexpr const char* kMutagenDump = R"PY(
import json, re, sys
import mutagen
from mutagen.id3 import ID3
for path in sys.argv[1:]:
    out = {}
    try:
        tags = ID3(path) if path.endswith(('.mp3', '.aac')) else mutagen.File(path).tags
    except Exception:
        print('null')
        continue
    if hasattr(tags, 'getall'):
        for key, frame in tags.items():
            if frame.FrameID == 'APIC':
                out['APIC:%d:%s' % (frame.type, frame.desc)] = '%d bytes, sum %d' % (
                    len(frame.data), sum(frame.data))
            elif frame.FrameID == 'TDRC':
                # A time of hours and minutes: mutagen gives a version 2.2 or 2.3 one (HHMM) seconds.
                out[key] = ' / '.join(re.sub(r'( \d\d:\d\d):00$', r'\1', t.text) for t in frame.text)
            else:
                out[key] = frame._pprint()
    else:
        for key, value in tags:
            if value:
                out.setdefault(key.upper(), []).append(value)
        out = {k: ' / '.join(v) for k, v in out.items()}
    print(json.dumps(out, ensure_ascii=False))
)PY";

using Items = std::map<std::string, std::string>;

std::vector<std::optional<Items>> mutagen_items(const TempDir& dir,
                                                const std::vector<stdfs::path>& files) {
  const stdfs::path script = dir.path() / "dump.py";
  if (!stdfs::exists(script)) put(script, kMutagenDump);
  std::string command = "/usr/bin/python3 '" + script.string() + "'";
  for (const stdfs::path& f : files) command += " '" + f.string() + "'";
  std::vector<std::optional<Items>> out;
  FILE* p = ::popen(command.c_str(), "r");
  if (p == nullptr) return out;
  std::string text;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) text.append(buffer, n);
  EXPECT_EQ(::pclose(p), 0) << "mutagen could not read the files";
  for (size_t at = 0; at < text.size();) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const nlohmann::json line = nlohmann::json::parse(text.substr(at, end - at), nullptr, false);
    std::optional<Items> items;
    if (line.is_object()) {
      items.emplace();
      for (const auto& [key, value] : line.items()) (*items)[key] = value.get<std::string>();
    }
    out.push_back(std::move(items));
    at = end + 1;
  }
  return out;
}

// The container's metadata as FFmpeg opens the file: keys lower-cased, each value once per key; a
// date's time after a space, as FFmpeg joins a version 2.2 or 2.3 date and time (version 2.4
// stores a "T" there).
std::vector<std::pair<std::string, std::string>> ffmpeg_items(const stdfs::path& file) {
  std::vector<std::pair<std::string, std::string>> out;
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) return out;
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(format->metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    std::string key = e->key;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    std::string value = e->value;
    if (key == "date") std::replace(value.begin(), value.end(), 'T', ' ');
    out.emplace_back(std::move(key), std::move(value));
  }
  avformat_close_input(&format);
  std::sort(out.begin(), out.end());
  return out;
}

bool named(const std::vector<std::string>& keys, const std::string& key) {
  return std::any_of(keys.begin(), keys.end(),
                     [&](const std::string& k) { return key == k || key.rfind(k + ":", 0) == 0; });
}

// Every item of `before` that the edit does not name, the same in `after`; the items the edit
// names are its own.
void expect_mutagen_kept(const Items& before, const Items& after, const NamedEdit& e) {
  for (const auto& [key, value] : before) {
    if (named(e.mutagen_keys, key)) continue;
    const auto now = after.find(key);
    EXPECT_TRUE(now != after.end() && now->second == value)
        << "mutagen: " << key << " was \"" << value << "\", now "
        << (now == after.end() ? "gone" : "\"" + now->second + "\"");
  }
  for (const auto& [key, value] : after) {
    if (!named(e.mutagen_keys, key)) {
      EXPECT_TRUE(before.count(key)) << "mutagen: " << key << " \"" << value << "\" appeared";
    }
  }
}

// What FFmpeg showed stays shown: the same key and value (for a version 2.2 tag, whose frames
// FFmpeg names by their 2.2 ids where it does not convert them, the same value). FFmpeg may show
// more after the save: what it could not decode before (a text without its byte-order mark).
void expect_ffmpeg_kept(const stdfs::path& was, const stdfs::path& now, const NamedEdit& e,
                        bool version_2_2) {
  auto drop_named = [&](std::vector<std::pair<std::string, std::string>> items) {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const auto& i) { return named(e.ffmpeg_keys, i.first); }),
                items.end());
    if (version_2_2) {
      for (auto& i : items) i.first.clear();
      std::sort(items.begin(), items.end());
    }
    return items;
  };
  const auto before = drop_named(ffmpeg_items(was)), after = drop_named(ffmpeg_items(now));
  for (const auto& item : before) {
    EXPECT_TRUE(std::binary_search(after.begin(), after.end(), item))
        << "FFmpeg: " << item.first << " \"" << item.second << "\" lost";
  }
}

void expect_scan_kept(const TrackTags& before, const TrackTags& after, const NamedEdit& e) {
  const std::string name = e.name;
  if (name != "title") {
    EXPECT_EQ(after.title, before.title);
  }
  if (name != "artist and album") {
    EXPECT_EQ(after.artist, before.artist);
    EXPECT_EQ(after.album, before.album);
  }
  EXPECT_EQ(after.year, before.year);
  EXPECT_EQ(after.genre, before.genre);
  EXPECT_EQ(after.track_number, before.track_number);
}

class OtherWriters : public ::testing::TestWithParam<WrittenFile> {};

TEST_P(OtherWriters, SavesEveryItemItDoesNotNameByMeaningOrIsRefusedUntouched) {
  const std::string refused = "save tag failed: " + std::string(kItemsWouldBeLost);
  const std::vector<NamedEdit> all_edits = edits();
  const WrittenFile& f = GetParam();
  const std::string name = f.name;
  const stdfs::path source = testing::fixture("writers/" + name);
  const std::string bytes = slurp(source);
  const FileType type = *file_type_of(source);
  const TrackTags scanned = read_track_tags(source);
  TempDir dir;
  std::vector<stdfs::path> saved;  // edit by edit, each on both roads
  std::vector<std::string> cases;
  int runs = 0;
  for (const NamedEdit& e : all_edits) {
    for (const bool into_file : {false, true}) {
      const std::string label = name + ", " + e.name + (into_file ? ", into the file" : "");
      SCOPED_TRACE(label);
      const stdfs::path folder = dir.path() / std::to_string(runs++);
      stdfs::create_directories(folder);
      const stdfs::path track = folder / name;
      put(track, bytes);
      const bool refuses =
          f.outcome == kRefused && !(f.saved_by && f.saved_by == std::string(e.name));
      auto run = [&] {
        const Status s = save_tag_to_file(e.edit, type, folder, track, taglib_tag_writer());
        EXPECT_EQ(test_support::names_in(folder), std::vector<std::string>{name});
        if (refuses) {
          ASSERT_FALSE(s.ok()) << "saved, and lost a value";
          EXPECT_EQ(s.error(), refused);
          EXPECT_TRUE(slurp(track) == bytes) << "the refused file changed";
        } else {
          EXPECT_TRUE(s.ok()) << s.error();
        }
      };
      if (!into_file) {
        run();
      } else if (const std::string skipped =
                     testing::with_folder_refusing_new_files(dir.path(), folder, run);
                 !skipped.empty()) {
        // The road into the file cannot run here: the other road still ran.
        std::printf("[ road into the file skipped: %s ]\n", skipped.c_str());
        continue;
      }
      if (!refuses) {
        saved.push_back(track);
        cases.push_back(label);
        expect_scan_kept(scanned, read_track_tags(track), e);
        expect_ffmpeg_kept(source, track, e, bytes.compare(0, 4, "ID3\x02") == 0);
      }
    }
  }
  if (saved.empty()) return;
  std::vector<stdfs::path> dumped{source};
  dumped.insert(dumped.end(), saved.begin(), saved.end());
  const std::vector<std::optional<Items>> read = mutagen_items(dir, dumped);
  ASSERT_EQ(read.size(), dumped.size()) << name;
  if (!read[0]) return;
  for (size_t i = 0; i < saved.size(); ++i) {
    SCOPED_TRACE(cases[i]);
    const std::string edit_name = cases[i].substr(name.size() + 2);
    const auto e = std::find_if(all_edits.begin(), all_edits.end(), [&](const NamedEdit& n) {
      return edit_name.rfind(n.name, 0) == 0;
    });
    ASSERT_TRUE(read[i + 1]) << "mutagen cannot read the saved file";
    expect_mutagen_kept(*read[0], *read[i + 1], *e);
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OtherWriters, ::testing::ValuesIn(kFiles),
                         [](const ::testing::TestParamInfo<WrittenFile>& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '.', '_');
                           return name;
                         });

}  // namespace
}  // namespace other_writers
}  // namespace vedided::tags
