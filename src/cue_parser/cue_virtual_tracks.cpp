/*
 * Chooses the sheet that splits an audio file and turns a sheet's tracks into the fields of
 * virtual tracks. The choice reads files and tags and logs its outcome, while the field step
 * computes purely from the sheet and the parent's values. The two meet in CueSheet, whose track
 * ends the parser has already filled in for all but the last track.
 */
#include "cue_parser/cue_virtual_tracks.h"

#include "common/digest.h"
#include "common/log.h"
#include "common/text.h"
#include "cue_parser/companion.h"
#include "tags/track_tags.h"

namespace vedided::cue_parser {

using text::quoted_form;

std::optional<CueSheet> cue_sheet_for_audio(const std::filesystem::path& abs_path) {
  const std::string path_text = abs_path.string();
  std::optional<CueSheet> sheet;
  if (auto companion = find_companion_cue(abs_path)) {
    auto parsed = parse_cue_file(*companion);
    if (parsed.ok()) {
      log::error_line("[CUE] 找到独立 CUE 文件: " + quoted_form(companion->string()));
      sheet = std::move(parsed).value();
    } else {
      log::error_line("[CUE] 解析独立 CUE 文件失败 " + quoted_form(companion->string()) + ": " +
                      parsed.error());
    }
  }
  // Reached both when no companion exists and when it fails to parse. A companion that parses ends
  // the search even if it has too few tracks: the embedded sheet is then not tried.
  if (!sheet) {
    std::optional<std::string> embedded = tags::read_embedded_cue(abs_path);
    if (!embedded) return std::nullopt;
    // An embedded sheet has no file of its own, so the audio file's path serves as its cue path.
    auto parsed = parse_cue_content(*embedded, path_text);
    if (!parsed.ok()) {
      log::error_line("[CUE] 解析内嵌 CUE 失败 " + quoted_form(path_text) + ": " + parsed.error());
      return std::nullopt;
    }
    log::error_line("[CUE] 找到内嵌 CUE: " + quoted_form(path_text));
    sheet = std::move(parsed).value();
  }
  if (sheet->tracks.size() < 2) {
    log::error_line("[CUE] " + path_text + " 只有 1 个音轨，跳过虚拟切分");
    return std::nullopt;
  }
  return sheet;
}

std::vector<CueVirtualTrackFields> cue_virtual_track_fields(const CueSheet& sheet,
                                                            const CueParentInfo& parent) {
  std::vector<CueVirtualTrackFields> out;
  out.reserve(sheet.tracks.size());
  for (size_t i = 0; i < sheet.tracks.size(); ++i) {
    const CueTrack& t = sheet.tracks[i];
    // Built from the sheet's track number, not the position in the list. Track 3 of "/m/a.flac"
    // gets the md5 of "/m/a.flac#track3" as its id, so changing this text changes the ids.
    const std::string suffix = "#track" + std::to_string(t.track_number);
    CueVirtualTrackFields f;
    f.id = md5_hex(parent.abs_path + suffix);
    f.name = std::to_string(t.track_number) + " - " + t.title;
    f.rel_path = parent.rel_path + suffix;
    f.abs_path = parent.abs_path;
    f.file_hash = parent.file_hash + suffix;
    f.source_file_path = parent.abs_path;
    f.cue_file_path = sheet.cue_path;
    f.track_number = t.track_number;
    f.title = t.title;
    f.artist = t.performer ? t.performer : parent.artist;
    f.start_time = t.start_time;
    if (i + 1 < sheet.tracks.size()) {
      f.end_time = t.end_time;
      f.duration = t.duration;
    } else {
      // The last track runs to the end of the file. Without a known length its end stays
      // absent: an end of 0 would stop playback as soon as it starts.
      if (parent.duration && *parent.duration > 0.0) f.end_time = parent.duration;
      // A 200 s file with a last start at 180 s gives 20 s. A start at or past the file's end
      // leaves the duration absent instead of zero or negative.
      if (parent.duration && *parent.duration > t.start_time) {
        f.duration = *parent.duration - t.start_time;
      }
    }
    out.push_back(std::move(f));
  }
  return out;
}

void log_virtual_tracks_made(const std::filesystem::path& abs_path, size_t count) {
  log::error_line("[CUE] 为 " + abs_path.string() + " 生成 " + std::to_string(count) +
                  " 个虚拟音轨");
}

}  // namespace vedided::cue_parser
