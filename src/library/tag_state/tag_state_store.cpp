/*
 * Reads, migrates and writes the tag-state document of a library. A read tries the current file
 * first and turns to the legacy one only when that file is absent; the legacy document is then
 * re-keyed with the cache tracks, stored and returned. Both the migration and the page's write
 * command end in write_tag_state_internal, so they share its diagnostics and its replacement of
 * the file. The two command bodies add only the conversion to and from JSON values.
 */
#include "library/tag_state/tag_state_store.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <nlohmann/json.hpp>

#include "common/json/json.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/tag_state/diagnostics.h"

namespace vedided::library {
namespace {

using tag_state_detail::debug_backend;
using tag_state_detail::quoted_form;

Result<std::optional<LibraryStateV2>> migrate(const LibraryFolder& folder,
                                              const LegacyLibraryStateV1& legacy,
                                              const CacheTracksLoader& load_cache) {
  Result<std::optional<std::vector<CacheTrackKeys>>> cache = load_cache(folder);
  // A cache that fails to load stops the migration before anything is written. Going on without
  // its tracks would drop the assignments and store a current file that hides the legacy one from
  // later reads.
  if (!cache) return std::move(cache).take_error();
  static const std::vector<CacheTrackKeys> kNoTracks;
  // The named empty list makes both branches lvalues, so the loaded tracks are bound by reference
  // rather than copied.
  const std::vector<CacheTrackKeys>& tracks = cache->has_value() ? **cache : kNoTracks;
  LibraryStateV2 state = migrate_legacy_tag_state(legacy, tracks);
  // Written before it is returned, so the caller gets a migrated document only if it is on disk,
  // and the next read finds the current file.
  VEDIDED_RETURN_IF_ERROR(write_tag_state_internal(folder, state));
  return std::optional<LibraryStateV2>(std::move(state));
}

// The diagnostics of a tag-state write, then the document's pretty text.
std::string announce_write(const std::filesystem::path& library_root, const LibraryStateV2& state) {
  // These paths serve the log lines only; the file access itself goes through the LibraryFolder.
  const std::filesystem::path dir = data_dir_path(library_root);
  debug_backend("write_tag_state_internal called");
  debug_backend("library_root: " + library_root.string());
  debug_backend("tags_path: " + quoted_form(tag_state_path(library_root).string()));
  debug_backend("track_stories count: " + std::to_string(state.track_stories.size()));
  debug_backend("creating dir: " + quoted_form(dir.string()));
  std::string text = json::write_text(state, json::Layout::kPretty);
  debug_backend("serialized json length: " + std::to_string(text.size()));
  return text;
}

}  // namespace

LibraryStateV2 migrate_legacy_tag_state(const LegacyLibraryStateV1& legacy,
                                        const std::vector<CacheTrackKeys>& tracks) {
  // The views point into the strings of `tracks`, which must stay unchanged while the maps are in
  // use.
  std::unordered_map<std::string_view, std::string_view> by_id;
  std::unordered_map<std::string_view, std::string_view> by_hash;
  std::unordered_set<std::string_view> known;
  for (const CacheTrackKeys& t : tracks) {
    // With no acoustic id there is no new key to offer, so such a track resolves nothing.
    if (t.acoust_id.empty()) continue;
    by_id[t.id] = t.acoust_id;  // a later track wins
    // An empty hash identifies no track; indexing it would give all tracks without a hash one
    // shared entry.
    if (!t.file_hash.empty()) by_hash[t.file_hash] = t.acoust_id;
    known.insert(t.acoust_id);
  }

  LibraryStateV2 state;
  state.version = 2;
  state.tag_groups = legacy.tag_groups;
  for (const auto& [key, tag_ids] : legacy.assignments) {
    if (tag_ids.empty()) continue;
    std::string_view new_key;
    // The order sets the precedence when a key fits several tracks: track id, then file hash, then
    // acoustic id.
    if (auto it = by_id.find(key); it != by_id.end()) {
      new_key = it->second;
    } else if (auto h = by_hash.find(key); h != by_hash.end()) {
      new_key = h->second;
    } else if (known.contains(key)) {
      new_key = key;
    } else {
      continue;  // no track of the library answers to it: its tags are lost
    }
    // Several old keys can lead to one track. With id t1, hash h1 and acoustic id X, the entries
    // t1: [a, b] and h1: [b, c] merge to X: [a, b, c], or [b, c, a] if h1 comes first, as the map
    // has no fixed order.
    std::vector<std::string>& list = state.audio_assignments[std::string(new_key)];
    for (const std::string& tag : tag_ids) {
      if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
    }
  }
  return state;
}

Result<std::optional<LibraryStateV2>> read_tag_state_internal(const LibraryFolder& folder,
                                                              const CacheTracksLoader& load_cache) {
  Result<std::optional<fs::FileBuffer>> text = DataFile(folder, kTagStateFileName).read_text();
  if (!text) return Error{"read tag state failed: " + text.error()};
  // An existing current file settles the read: if it does not parse, the error is returned and the
  // legacy file is not tried, so a migration cannot overwrite it.
  if (text->has_value()) {
    Result<LibraryStateV2> state = json::read_nul_terminated<LibraryStateV2>((*text)->view());
    if (!state) return Error{"parse tag state failed: " + state.error()};
    return std::optional<LibraryStateV2>(std::move(*state));
  }
  Result<std::optional<fs::FileBuffer>> legacy_text =
      DataFile(folder, kLegacyTagStateFileName).read_text();
  if (!legacy_text) return Error{"read legacy tag state failed: " + legacy_text.error()};
  if (!legacy_text->has_value()) return std::optional<LibraryStateV2>();
  Result<LegacyLibraryStateV1> legacy =
      json::read_nul_terminated<LegacyLibraryStateV1>((*legacy_text)->view());
  if (!legacy) return Error{"parse legacy tag state failed: " + legacy.error()};
  return migrate(folder, *legacy, load_cache);
}

Status write_tag_state_internal(const LibraryFolder& folder, const LibraryStateV2& state) {
  // The whole text is ready before the first change on disk.
  const std::string text = announce_write(folder.text(), state);
  DataFile file(folder, kTagStateFileName);
  if (Status made = file.make_data_folder(); !made) {
    return Error{"create cache dir failed: " + made.error()};
  }
  Status written = file.replace([&](fs::TempFile& out) { (void)out.write(text); });
  if (!written) return Error{"write tag state failed: " + written.error()};
  debug_backend("write successful");
  return ok_status();
}

Result<nlohmann::json> read_tag_state(const LibraryFolder& folder,
                                      const CacheTracksLoader& load_cache) {
  Result<std::optional<LibraryStateV2>> state = read_tag_state_internal(folder, load_cache);
  if (!state) return std::move(state).take_error();
  if (!state->has_value()) return nlohmann::json(nullptr);
  return json::to_value(**state);
}

Status write_tag_state(std::string_view library_root, const nlohmann::json& state, fs::FsEnv& env) {
  debug_backend("write_tag_state called");
  std::string keys = "None";
  if (state.is_object()) {
    keys = "Some([";
    bool first = true;
    for (const auto& [key, value] : state.items()) {  // the object keeps its keys sorted
      if (!first) keys += ", ";
      first = false;
      keys += quoted_form(key);
    }
    keys += "])";
  }
  debug_backend("received state keys: " + keys);

  // Checked before the folder is made, so a malformed state leaves the disk untouched.
  Result<LibraryStateV2> doc = json::read_value<LibraryStateV2>(state);
  if (!doc) return Error{"deserialize state failed: " + doc.error()};
  debug_backend("track_stories count: " + std::to_string(doc->track_stories.size()));
  // A failure to make or open the folder is not tested here; it comes back from make_data_folder
  // as "create cache dir failed".
  const LibraryFolder folder = LibraryFolder::make_text(std::string(library_root), env);
  return write_tag_state_internal(folder, *doc);
}

}  // namespace vedided::library
