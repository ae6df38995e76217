#include "scan/cue_tracks.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cue_parser/cue_virtual_tracks.h"
#include "library/track_identity.h"
#include "scan/scanned_record.h"

namespace vedided::scan {
namespace {

// A scanned record built from the parent's parts with the sheet's fields, then marked virtual.
library::TrackV2 virtual_track(const library::TrackV2& parent,
                               cue_parser::CueVirtualTrackFields&& f) {
  library::TrackRecordParts parts = parts_of(parent);
  parts.place.name = std::move(f.name);
  parts.place.rel_path = std::move(f.rel_path);
  parts.place.abs_path = std::move(f.abs_path);
  parts.file_hash = std::move(f.file_hash);
  parts.acoustic = {std::string(), std::nullopt, f.duration, parent.bitrate};
  parts.tags.title = std::move(f.title);
  parts.tags.artist = std::move(f.artist);
  parts.tags.track_number = f.track_number;
  library::TrackV2 t = library::build_track_record(std::move(parts));
  t.id = std::move(f.id);
  t.is_virtual_track = true;
  t.source_file_path = std::move(f.source_file_path);
  t.cue_file_path = std::move(f.cue_file_path);
  t.track_index = f.track_number;
  t.start_time = f.start_time;
  t.end_time = f.end_time;
  return t;
}

bool ends_with_ascii_ci(std::string_view s, std::string_view suffix) {
  if (s.size() < suffix.size()) return false;
  s.remove_prefix(s.size() - suffix.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

// The file names that the tag reader searches for an embedded sheet (a superset: a bare ".flac"
// counts too).
bool may_embed_sheet(std::string_view path) {
  for (std::string_view ext : {".flac", ".ape", ".wav", ".wv", ".tta"}) {
    if (ends_with_ascii_ci(path, ext)) return true;
  }
  return false;
}

// Which of `paths` need the sheet look-up. A companion sheet is "{stem}.cue" or "{stem} .cue"
// in the file's folder, so a folder whose listing has no entry ending in ".cue" (any case) holds
// none; a folder that cannot be listed may hold one.
std::vector<char> needs_sheet_lookup(const std::vector<std::string>& paths, WorkerPool& pool,
                                     DirLister& lister) {
  std::vector<std::filesystem::path> folder_of(paths.size());
  pool.for_each(paths.size(), [&](std::size_t i) {
    folder_of[i] = std::filesystem::path(paths[i]).parent_path();
  });
  std::unordered_map<std::string, std::size_t> folder_index;
  std::vector<const std::filesystem::path*> folders;
  std::vector<std::size_t> index_of(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    auto [it, added] = folder_index.try_emplace(folder_of[i].native(), folders.size());
    if (added) folders.push_back(&folder_of[i]);
    index_of[i] = it->second;
  }
  std::vector<char> has_cue(folders.size(), 1);
  pool.for_each(folders.size(), [&](std::size_t f) {
    std::vector<DirEntry> entries;
    if (folders[f]->empty() || lister.list(*folders[f], entries) != 0) return;
    bool any = false;
    // Without regard to case: on a case-folding file system "{stem}.cue" finds "X.CUE".
    for (const DirEntry& e : entries) any = any || ends_with_ascii_ci(e.name, ".cue");
    has_cue[f] = any ? 1 : 0;
  });
  std::vector<char> needed(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i) {
    needed[i] = has_cue[index_of[i]] != 0 || may_embed_sheet(paths[i]) ? 1 : 0;
  }
  return needed;
}

}  // namespace

std::uint64_t build_cue_virtual_tracks(TrackMap& tracks, const std::filesystem::path& root,
                                       WorkerPool& pool, DirLister& lister) {
  std::vector<std::string> paths;
  paths.reserve(tracks.size());
  for (const auto& [key, t] : tracks) {
    if (!t.is_virtual_track) paths.push_back(t.abs_path);
  }
  // Finding and parsing sheets touches the disk for every file; it runs in parallel and leaves
  // the map alone.
  const std::vector<char> needed = needs_sheet_lookup(paths, pool, lister);
  std::vector<std::optional<cue_parser::CueSheet>> sheets(paths.size());
  pool.for_each(paths.size(), [&](std::size_t i) {
    if (needed[i]) sheets[i] = cue_parser::cue_sheet_for_audio(paths[i]);
  });

  std::uint64_t inserted = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (!sheets[i]) continue;
    auto parent_it = tracks.find(library::path_relative_to_root(root, paths[i]));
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
