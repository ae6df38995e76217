/*
 * Gathers the fields shown for a track from its primary tag, and looks through every tag of a file
 * for a CUE sheet stored as text. The reading functions open the file by path or by descriptor and
 * share one template, which leaves all fields absent when the open fails or there is no primary
 * tag. Each text field has an ordered key list that goes through repair_mojibake, while
 * held_track_tags walks the same lists without the repair, so the two results can be compared. No
 * state is kept between calls.
 */
#include "tags/track_tags.h"

#include <array>
#include <span>

#include "common/log.h"
#include "common/text.h"
#include "tags/tagged_file.h"
#include "tags/text_repair.h"

namespace vedided::tags {
namespace {

// The order in these lists is the priority: first_text takes the first key whose text is not
// blank. With a title of spaces and a subtitle "Live", the title shown is "Live".
constexpr std::array kTitleKeys{ItemKey::kTrackTitle, ItemKey::kTrackSubtitle,
                                ItemKey::kContentGroup};
constexpr std::array kArtistKeys{
    ItemKey::kTrackArtist, ItemKey::kAlbumArtist, ItemKey::kPerformer,     ItemKey::kComposer,
    ItemKey::kWriter,      ItemKey::kLyricist,    ItemKey::kOriginalArtist};
constexpr std::array kAlbumKeys{ItemKey::kAlbumTitle, ItemKey::kOriginalAlbumTitle};
constexpr std::array kYearKeys{ItemKey::kYear, ItemKey::kRecordingDate};
constexpr std::array kGenreKeys{ItemKey::kGenre};

// Changes only the bytes a to z, so the bytes of multi-byte UTF-8 characters pass through and the
// length stays the same.
std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// Counts characters rather than bytes, for the log line: decode_utf8 moves `pos` past one
// character, so "é1" counts 2 although it is 3 bytes long.
size_t char_count(std::string_view s) {
  size_t n = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    text::decode_utf8(s, pos);
    ++n;
  }
  return n;
}

bool may_embed_cue(const std::filesystem::path& path) {
  if (!path.has_extension()) return false;
  // extension() keeps its dot, which substr(1) drops. A name ending in a bare dot gives an empty
  // string here and matches no type.
  std::string ext = path.extension().string().substr(1);
  if (!text::is_valid_utf8(ext)) return false;
  ext = upper_ascii(ext);
  return ext == "FLAC" || ext == "APE" || ext == "WAV" || ext == "WV" || ext == "TTA";
}

// The title, artist and album that both readers give.
template <class Tags>
void add_basic_fields(const TagFields& tag, const std::filesystem::path& path, Tags& out) {
  out.title = repair_mojibake(tag, kTitleKeys, "title", path);
  out.artist = repair_mojibake(tag, kArtistKeys, "artist", path);
  out.album = repair_mojibake(tag, kAlbumKeys, "album", path);
}

// The year, genre and track number that read_track_tags adds.
void add_more_fields(const TagFields& tag, const std::filesystem::path& path, TrackTags& out) {
  out.year = repair_mojibake(tag, kYearKeys, "year", path);
  out.genre = repair_mojibake(tag, kGenreKeys, "genre", path);
  // The number is parsed as stored, without the mojibake repair. Text with anything but digits
  // after an optional "+", such as "3/12", leaves the field absent.
  if (auto number = tag.text(ItemKey::kTrackNumber)) {
    out.track_number = parse_track_number(*number);
  }
}

// The opened file's primary tag read into `Tags`: the title, artist and album that both readers
// give, then what `more` adds. Every field absent when the file could not be read or holds no
// such tag.
template <class Tags, class More>
Tags read_primary_tag(const Result<TaggedFile>& file, const std::filesystem::path& path,
                      More more) {
  Tags out;
  // The order matters: primary_tag() may be asked for only once the open is known to have
  // succeeded.
  if (!file.ok() || !file->primary_tag()) return out;
  const TagFields& tag = *file->primary_tag();
  add_basic_fields(tag, path, out);
  more(tag, out);
  return out;
}

// The file by `path`, or (`fd` not -1) the one open as `fd`.
Result<TaggedFile> open_file(int fd, const std::filesystem::path& path) {
  return fd < 0 ? TaggedFile::open(path) : TaggedFile::open_at(fd, path);
}

}  // namespace

TrackTags read_track_tags(const std::filesystem::path& path) {
  return read_track_tags_at(-1, path);
}

TrackTags read_track_tags_at(int fd, const std::filesystem::path& path) {
  // The result of open_file is a temporary that lives to the end of this full expression, so the
  // tag reference used inside read_primary_tag stays valid throughout.
  return read_primary_tag<TrackTags>(
      open_file(fd, path), path,
      [&](const TagFields& tag, TrackTags& out) { add_more_fields(tag, path, out); });
}

ScannedTags scan_track_tags(const std::filesystem::path& path, fs::FsEnv& env) {
  OpenOptions options;
  options.files = &env;
  const Result<TaggedFile> file = TaggedFile::open(path, options);
  ScannedTags out;
  out.tags = read_primary_tag<TrackTags>(
      file, path, [&](const TagFields& tag, TrackTags& tags) { add_more_fields(tag, path, tags); });
  if (file.ok()) return out;
  // A nonzero error number marks a failed system read, which a later attempt may get past. Of the
  // other failures only a bounds refusal passes on its text; the rest leave both members at their
  // defaults, as for a file without tags.
  out.read_again = file.error_number() != 0;
  if (out.read_again || beyond_reader_bounds(file.error())) out.failure = file.error();
  return out;
}

// Runs the same two steps as read_primary_tag with add_more_fields, so an already opened tag gives
// the same fields as reading its file.
TrackTags shown_track_tags(const TagFields& tag, const std::filesystem::path& path) {
  TrackTags out;
  add_basic_fields(tag, path, out);
  add_more_fields(tag, path, out);
  return out;
}

BasicTags shown_basic_tags(const TagFields& tag, const std::filesystem::path& path) {
  BasicTags out;
  add_basic_fields(tag, path, out);
  return out;
}

BasicTags read_basic_tags_at(int fd, const std::filesystem::path& path) {
  return read_primary_tag<BasicTags>(open_file(fd, path), path,
                                     [](const TagFields&, BasicTags&) {});
}

HeldTags held_track_tags(const TagFields& tag) {
  HeldTags out;
  out.title = first_text(tag, kTitleKeys);
  out.artist = first_text(tag, kArtistKeys);
  out.album = first_text(tag, kAlbumKeys);
  out.year = first_text(tag, kYearKeys);
  out.genre = first_text(tag, kGenreKeys);
  // Taken untrimmed and unparsed: " 07 " stays as it is here, while read_track_tags gives 7.
  out.track_number = tag.text(ItemKey::kTrackNumber);
  return out;
}

std::optional<std::string> read_embedded_cue(const std::filesystem::path& path) {
  // Checked before the open, so other file types cost no read and log no failure.
  if (!may_embed_cue(path)) return std::nullopt;
  auto file = TaggedFile::open(path);
  if (!file.ok()) {
    log::error_line("[EMBEDDED_CUE] 读取文件失败 " + text::quoted_form(path.string()) + ": " +
                    file.error());
    return std::nullopt;
  }
  for (const TagContents& tag : file->tags()) {
    for (const TagItem& item : tag.items) {
      std::string key = upper_ascii(item.key);
      // The key matches by substring in either case, but "TRACK" in the text below must be in
      // capitals. A comment without it is passed over and the search goes on.
      if (key.find("CUE") == std::string::npos && key.find("COMMENT") == std::string::npos) {
        continue;
      }
      if (!item.is_text) continue;
      std::string_view trimmed = text::trim_white_space(item.value);
      if (trimmed.empty() || trimmed.find("TRACK") == std::string_view::npos) continue;
      log::error_line("[EMBEDDED_CUE] 从 " + text::quoted_form(path.string()) + " 找到内嵌 CUE (" +
                      std::to_string(char_count(trimmed)) + " 字符, key: " + key + ")");
      // Copied, because `trimmed` points into the items of `file`, which goes away on return.
      return std::string(trimmed);
    }
  }
  return std::nullopt;
}

}  // namespace vedided::tags
