#include "library/tag_state/tag_state_store.h"

#include <algorithm>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/fs.h"
#include "common/json/json.h"
#include "common/text.h"
#include "library/cache_file_beneath.h"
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

// The text of a file of `_data`: nothing when none stands there, else its UTF-8 text or the cause.
using DataFileReader = std::function<Result<std::optional<std::string>>(std::string_view name)>;
using TagStateWriter = std::function<Status(const LibraryStateV2& state)>;

Result<std::optional<std::string>> utf8_text(Result<std::string> bytes) {
  if (!bytes) return std::move(bytes).take_error();
  if (!text::is_valid_utf8(*bytes)) return Error{"stream did not contain valid UTF-8"};
  return std::optional<std::string>(std::move(*bytes));
}

Result<std::optional<LibraryStateV2>> migrate(std::string_view library_root,
                                              const LegacyLibraryStateV1& legacy,
                                              const CacheTracksLoader& load_cache,
                                              const TagStateWriter& write) {
  Result<std::optional<std::vector<CacheTrackKeys>>> cache = load_cache(library_root);
  if (!cache) return std::move(cache).take_error();
  static const std::vector<CacheTrackKeys> kNoTracks;
  const std::vector<CacheTrackKeys>& tracks = cache->has_value() ? **cache : kNoTracks;
  LibraryStateV2 state = migrate_legacy_tag_state(legacy, tracks);
  VEDIDED_RETURN_IF_ERROR(write(state));
  return std::optional<LibraryStateV2>(std::move(state));
}

// read_tag_state_internal over the files that `read` reaches and the writer `write`.
Result<std::optional<LibraryStateV2>> read_tag_state_with(const DataFileReader& read,
                                                          const TagStateWriter& write,
                                                          std::string_view library_root,
                                                          const CacheTracksLoader& load_cache) {
  Result<std::optional<std::string>> text = read(kTagStateFileName);
  if (!text) return Error{"read tag state failed: " + text.error()};
  if (text->has_value()) {
    Result<LibraryStateV2> state = json::read_text<LibraryStateV2>(**text);
    if (!state) return Error{"parse tag state failed: " + state.error()};
    return std::optional<LibraryStateV2>(std::move(*state));
  }
  Result<std::optional<std::string>> legacy_text = read(kLegacyTagStateFileName);
  if (!legacy_text) return Error{"read legacy tag state failed: " + legacy_text.error()};
  if (!legacy_text->has_value()) return std::optional<LibraryStateV2>();
  Result<LegacyLibraryStateV1> legacy = json::read_text<LegacyLibraryStateV1>(**legacy_text);
  if (!legacy) return Error{"parse legacy tag state failed: " + legacy.error()};
  return migrate(library_root, *legacy, load_cache, write);
}

// The diagnostics of a tag-state write, then the document's pretty text.
std::string announce_write(std::string_view library_root, const LibraryStateV2& state) {
  const std::filesystem::path dir = data_dir_path(library_root);
  debug_backend("write_tag_state_internal called");
  debug_backend("library_root: " + std::string(library_root));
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
  const DataFileReader read = [&](std::string_view name) -> Result<std::optional<std::string>> {
    const std::filesystem::path path = data_dir_path(library_root) / std::string(name);
    if (!path_exists(path)) return std::optional<std::string>();
    return utf8_text(fs::read_file(path));
  };
  const TagStateWriter write = [&](const LibraryStateV2& state) {
    return write_tag_state_internal(library_root, state);
  };
  return read_tag_state_with(read, write, library_root, load_cache);
}

Status write_tag_state_internal(std::string_view library_root, const LibraryStateV2& state) {
  const std::filesystem::path dir = data_dir_path(library_root);
  const std::string text = announce_write(library_root, state);
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (!ec && !std::filesystem::is_directory(dir, ec) && !ec) {
    ec = std::make_error_code(std::errc::not_a_directory);
  }
  if (ec) return Error{"create cache dir failed: " + ec.message()};

  Status written = fs::atomic_write_file(tag_state_path(library_root), text);
  if (!written) return Error{"write tag state failed: " + written.error()};
  debug_backend("write successful");
  return ok_status();
}

Result<std::optional<LibraryStateV2>> read_tag_state_beneath(const LibraryFolder& folder,
                                                             const CacheTracksLoader& load_cache,
                                                             fs::FsEnv& env) {
  const std::string root = folder.root().string();
  const DataFileReader read = [&](std::string_view name) -> Result<std::optional<std::string>> {
    Result<std::optional<fs::FileBuffer>> bytes = CacheFileBeneath(folder, name, env).read();
    if (!bytes) return std::move(bytes).take_error();
    if (!bytes->has_value()) return std::optional<std::string>();
    return utf8_text(std::string((*bytes)->view()));
  };
  const TagStateWriter write = [&](const LibraryStateV2& state) {
    return write_tag_state_beneath(folder, state, env);
  };
  return read_tag_state_with(read, write, root, load_cache);
}

Status write_tag_state_beneath(const LibraryFolder& folder, const LibraryStateV2& state,
                               fs::FsEnv& env) {
  const std::string text = announce_write(folder.root().string(), state);
  CacheFileBeneath file(folder, kTagStateFileName, env);
  if (Status made = file.make_data_folder(); !made) {
    return Error{"create cache dir failed: " + made.error()};
  }
  Status written = file.replace([&](fs::TempFile& out) { (void)out.write(text); });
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
