#include "scan/cue_tracks.h"

#include <optional>
#include <string>
#include <vector>

#include "cue_parser/cue_virtual_tracks.h"
#include "scan/scan_paths.h"

namespace vedided::scan {
namespace {

library::TrackV2 virtual_track(const library::TrackV2& parent,
                               cue_parser::CueVirtualTrackFields&& f) {
  library::TrackV2 t = parent;
  t.id = std::move(f.id);
  t.name = std::move(f.name);
  t.rel_path = std::move(f.rel_path);
  t.abs_path = std::move(f.abs_path);
  t.file_hash = std::move(f.file_hash);
  t.acoust_id.clear();
  t.fingerprint.reset();
  t.source = "scanned";
  t.version = 2;
  t.is_virtual_track = true;
  t.source_file_path = std::move(f.source_file_path);
  t.cue_file_path = std::move(f.cue_file_path);
  t.track_number = f.track_number;
  t.track_index = f.track_number;
  t.title = std::move(f.title);
  t.artist = std::move(f.artist);
  t.start_time = f.start_time;
  t.end_time = f.end_time;
  t.duration = f.duration;
  return t;
}

}  // namespace

std::uint64_t build_cue_virtual_tracks(TrackMap& tracks, const std::filesystem::path& root,
                                       WorkerPool& pool) {
  std::vector<std::string> paths;
  for (const auto& [key, t] : tracks) {
    if (!t.is_virtual_track) paths.push_back(t.abs_path);
  }
  // Finding and parsing sheets touches the disk for every file; it runs in parallel and leaves
  // the map alone.
  std::vector<std::optional<cue_parser::CueSheet>> sheets(paths.size());
  pool.for_each(paths.size(),
                [&](std::size_t i) { sheets[i] = cue_parser::cue_sheet_for_audio(paths[i]); });

  std::uint64_t inserted = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!sheets[i]) continue;
    auto parent_it = tracks.find(path_relative_to_root(root, paths[i]));
    if (parent_it == tracks.end()) continue;
    const library::TrackV2 parent = parent_it->second;
    auto fields = cue_parser::cue_virtual_track_fields(
        *sheets[i],
        {parent.abs_path, parent.rel_path, parent.file_hash, parent.artist, parent.duration});
    const std::size_t made = fields.size();
    for (auto& f : fields) {
      std::string key = f.rel_path;
      tracks.insert_or_assign(std::move(key), virtual_track(parent, std::move(f)));
      ++inserted;
    }
    cue_parser::log_virtual_tracks_made(paths[i], made);
  }
  return inserted;
}

}  // namespace vedided::scan
