// The CUE step of the scan, without the track record: which sheet splits an audio file, and the
// fields of each virtual track cut from it. The record builder copies the parent record and sets
// these fields, plus the constants every virtual track has: acoustId "", fingerprint absent,
// source "scanned", version 2, isVirtualTrack true. Stateless; diagnostics go to stderr.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cue_parser/sheet/cue_sheet.h"

namespace vedided::cue_parser {

// What a virtual track takes from the record of the whole file.
struct CueParentInfo {
  std::string abs_path;
  std::string rel_path;
  std::string file_hash;
  std::optional<std::string> artist;
  std::optional<double> duration;
};

struct CueVirtualTrackFields {
  std::string id;                // md5 hex of "{absPath}#track{n}"
  std::string name;              // "{n} - {title}"
  std::string rel_path;          // "{relPath}#track{n}"
  std::string abs_path;          // the parent's
  std::string file_hash;         // "{fileHash}#track{n}"
  std::string source_file_path;  // the parent's absPath
  std::string cue_file_path;     // the sheet's cue path
  uint32_t track_number = 0;     // also the trackIndex
  std::string title;
  std::optional<std::string> artist;  // the track's performer, else the parent's artist
  double start_time = 0.0;
  std::optional<double> end_time;  // absent: plays to the end of the file
  std::optional<double> duration;
};

// The sheet that splits `abs_path`: its companion sheet when that parses, else the sheet embedded
// in its tags; nothing when neither gives a sheet of at least two tracks. Logs the "[CUE]" lines.
std::optional<CueSheet> cue_sheet_for_audio(const std::filesystem::path& abs_path);

// One entry per track of `sheet`, in sheet order (the last entry ends at the parent's duration).
std::vector<CueVirtualTrackFields> cue_virtual_track_fields(const CueSheet& sheet,
                                                            const CueParentInfo& parent);

// "[CUE] 为 {path} 生成 {count} 个虚拟音轨", after the records are inserted.
void log_virtual_tracks_made(const std::filesystem::path& abs_path, size_t count);

}  // namespace vedided::cue_parser
