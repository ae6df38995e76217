#include "library/tag_state/tag_state_store.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/fs.h"
#include "common/json/json.h"
#include "common/text.h"
#include "library/tag_state/diagnostics.h"

namespace vedided::library {
namespace {

using tag_state_detail::debug_backend;
using tag_state_detail::quoted_form;

// True when the path's metadata can be read (a folder counts).
bool path_exists(const std::filesystem::path& path) {
  std::error_code ec;
  const auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st);
}

// The whole file as UTF-8 text, or the cause of the failure.
Result<std::string> read_utf8_file(const std::filesystem::path& path) {
  Result<std::string> bytes = fs::read_file(path);
  if (!bytes) return bytes;
  if (!text::is_valid_utf8(*bytes)) return Error{"stream did not contain valid UTF-8"};
  return bytes;
}

Result<std::optional<LibraryStateV2>> migrate(std::string_view library_root,
                                              const LegacyLibraryStateV1& legacy,
                                              const CacheTracksLoader& load_cache) {
  Result<std::optional<std::vector<CacheTrackKeys>>> cache = load_cache(library_root);
  if (!cache) return std::move(cache).take_error();
  static const std::vector<CacheTrackKeys> kNoTracks;
  const std::vector<CacheTrackKeys>& tracks = cache->has_value() ? **cache : kNoTracks;
  LibraryStateV2 state = migrate_legacy_tag_state(legacy, tracks);
  VEDIDED_RETURN_IF_ERROR(write_tag_state_internal(library_root, state));
  return std::optional<LibraryStateV2>(std::move(state));
}

}  // namespace

LibraryStateV2 migrate_legacy_tag_state(const LegacyLibraryStateV1& legacy,
                                        const std::vector<CacheTrackKeys>& tracks) {
  std::unordered_map<std::string_view, std::string_view> by_id;
  std::unordered_map<std::string_view, std::string_view> by_hash;
  std::unordered_set<std::string_view> known;
  for (const CacheTrackKeys& t : tracks) {
    if (t.acoust_id.empty()) continue;
    by_id[t.id] = t.acoust_id;  // a later track wins
    if (!t.file_hash.empty()) by_hash[t.file_hash] = t.acoust_id;
    known.insert(t.acoust_id);
  }

  LibraryStateV2 state;
  state.version = 2;
  state.tag_groups = legacy.tag_groups;
  for (const auto& [key, tag_ids] : legacy.assignments) {
    if (tag_ids.empty()) continue;
    std::string_view new_key;
    if (auto it = by_id.find(key); it != by_id.end()) {
      new_key = it->second;
    } else if (auto h = by_hash.find(key); h != by_hash.end()) {
      new_key = h->second;
    } else if (known.contains(key)) {
      new_key = key;
    } else {
      continue;  // no track of the library answers to it: its tags are lost
    }
    std::vector<std::string>& list = state.audio_assignments[std::string(new_key)];
    for (const std::string& tag : tag_ids) {
      if (std::find(list.begin(), list.end(), tag) == list.end()) list.push_back(tag);
    }
  }
  return state;
}

Result<std::optional<LibraryStateV2>> read_tag_state_internal(std::string_view library_root,
                                                              const CacheTracksLoader& load_cache) {
  const std::filesystem::path path = tag_state_path(library_root);
  if (path_exists(path)) {
    Result<std::string> text = read_utf8_file(path);
    if (!text) return Error{"read tag state failed: " + text.error()};
    Result<LibraryStateV2> state = json::read_text<LibraryStateV2>(*text);
    if (!state) return Error{"parse tag state failed: " + state.error()};
    return std::optional<LibraryStateV2>(std::move(*state));
  }

  const std::filesystem::path legacy_path = legacy_tag_state_path(library_root);
  if (!path_exists(legacy_path)) return std::optional<LibraryStateV2>();
  Result<std::string> text = read_utf8_file(legacy_path);
  if (!text) return Error{"read legacy tag state failed: " + text.error()};
  Result<LegacyLibraryStateV1> legacy = json::read_text<LegacyLibraryStateV1>(*text);
  if (!legacy) return Error{"parse legacy tag state failed: " + legacy.error()};
  return migrate(library_root, *legacy, load_cache);
}

Status write_tag_state_internal(std::string_view library_root, const LibraryStateV2& state) {
  const std::filesystem::path dir = data_dir_path(library_root);
  const std::filesystem::path path = tag_state_path(library_root);
  debug_backend("write_tag_state_internal called");
  debug_backend("library_root: " + std::string(library_root));
  debug_backend("tags_path: " + quoted_form(path.string()));
  debug_backend("track_stories count: " + std::to_string(state.track_stories.size()));

  debug_backend("creating dir: " + quoted_form(dir.string()));
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && !std::filesystem::is_directory(dir, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return Error{"create cache dir failed: " + ec.message()};

  const std::string text = json::write_text(state, json::Layout::kPretty);
  debug_backend("serialized json length: " + std::to_string(text.size()));

  Status written = fs::atomic_write_file(path, text);
  if (!written) return Error{"write tag state failed: " + written.error()};
  debug_backend("write successful");
  return ok_status();
}

Result<nlohmann::json> read_tag_state(std::string_view library_root,
                                      const CacheTracksLoader& load_cache) {
  Result<std::optional<LibraryStateV2>> state = read_tag_state_internal(library_root, load_cache);
  if (!state) return std::move(state).take_error();
  if (!state->has_value()) return nlohmann::json(nullptr);
  return json::to_value(**state);
}

Status write_tag_state(std::string_view library_root, const nlohmann::json& state) {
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

  Result<LibraryStateV2> doc = json::read_value<LibraryStateV2>(state);
  if (!doc) return Error{"deserialize state failed: " + doc.error()};
  debug_backend("track_stories count: " + std::to_string(doc->track_stories.size()));
  return write_tag_state_internal(library_root, *doc);
}

}  // namespace vedided::library
