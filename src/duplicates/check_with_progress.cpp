#include "duplicates/check_with_progress.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/log.h"
#include "duplicates/check_progress.h"
#include "duplicates/duplicate_check.h"
#include "duplicates/duplicate_reply.h"
#include "duplicates/group_fingerprints.h"
#include "duplicates/grouping.h"
#include "duplicates/match_rules.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/duplicate_stores/fingerprint_cache.h"

namespace vedided::duplicates {
namespace {

namespace stdfs = std::filesystem;
using library::TrackV2;

// Every absPath among the possible groups' tracks, once, in order of first occurrence.
std::vector<std::string> distinct_files(const std::vector<PlacedGroup>& groups,
                                        const std::vector<TrackV2>& tracks) {
  std::vector<std::string> files;
  std::unordered_set<std::string_view> seen;
  for (const PlacedGroup& g : groups) {
    for (std::uint32_t m : g.members) {
      const TrackV2& t = tracks[m];
      if (seen.insert(t.abs_path).second) files.push_back(t.abs_path);
    }
  }
  return files;
}

// The files whose fingerprint this run computed, in the order of `files`.
std::vector<std::string> newly_computed(const std::vector<std::string>& files,
                                        const FingerprintOutcomes& outcomes) {
  std::vector<std::string> out;
  for (const std::string& path : files) {
    auto it = outcomes.find(path);
    if (it != outcomes.end() && it->second.computed()) out.push_back(path);
  }
  return out;
}

// The record of each position as this run ends with it: the track list as completed from the
// fingerprint cache, with the outcome of every new path at the path index's position.
std::vector<const TrackV2*> run_records(const std::vector<const TrackV2*>& tracks,
                                        const PathIndex& index,
                                        const std::vector<std::string>& paths,
                                        const FingerprintOutcomes& outcomes) {
  std::vector<const TrackV2*> records = tracks;
  for (const std::string& path : paths) records[index.at(path)] = &outcomes.at(path).track();
  return records;
}

// Gives the library's current records what this run gave them (acoustic ids and durations from
// the fingerprint cache and from the new fingerprints, where they had none), and rebuilds the
// acoustic-id index: one cycle under the library's lock on a fresh read, so that whatever a scan
// or an edit wrote since this run read the cache stays. A current record meets the run's record
// of the same position, or else the run's last record of its id; one whose file changed meanwhile
// (another fileHash) is left alone, and so is a library whose cache has gone.
Result<bool> store_run_values(const library::LibraryFolder& folder,
                              const std::vector<const TrackV2*>& run) {
  return library::update_library_cache(
      folder,
      [&](library::LibraryCacheV2& cache, bool existed) -> Result<bool> {
        if (!existed) return false;
        std::unordered_map<std::string_view, std::size_t> by_id;  // built at the first shift
        for (std::size_t p = 0; p < cache.tracks.size(); ++p) {
          TrackV2& current = cache.tracks[p];
          const TrackV2* done = p < run.size() && run[p]->id == current.id ? run[p] : nullptr;
          if (done == nullptr) {
            if (by_id.empty()) {
              by_id.reserve(run.size());
              for (std::size_t q = 0; q < run.size(); ++q) by_id.insert_or_assign(run[q]->id, q);
            }
            auto it = by_id.find(current.id);
            if (it == by_id.end()) continue;
            done = run[it->second];
          }
          if (current.file_hash != done->file_hash) continue;
          if (current.acoust_id.empty()) current.acoust_id = done->acoust_id;
          if (!current.duration) current.duration = done->duration;
        }
        return true;
      },
      library::IndexUpdate::kRebuild);
}

// Saves the new fingerprints (fingerprints.json, then library.json); each failure is one line on
// the standard error and the run goes on.
void save_new_fingerprints(const library::LibraryFolder& folder,
                           const std::vector<const TrackV2*>& tracks, const PathIndex& index,
                           const std::vector<std::string>& paths,
                           const FingerprintOutcomes& outcomes, std::uint64_t m,
                           host::EventSink& events) {
  const std::uint64_t k = paths.size();
  emit_duplicate_progress(events, progress::saving(m, k));
  std::vector<library::FingerprintData> records;
  records.reserve(paths.size());
  for (const std::string& path : paths) {
    const TrackV2& t = outcomes.at(path).track();
    records.push_back({t.file_hash, t.acoust_id,
                       t.fingerprint.value_or(std::vector<std::uint32_t>{}),
                       t.duration.value_or(0)});
  }
  Result<std::uint64_t> prints = library::save_fingerprint_cache(folder, records);
  if (!prints) log::error_line("保存声纹指纹缓存失败: " + prints.error());
  records.clear();

  Result<bool> written = store_run_values(folder, run_records(tracks, index, paths, outcomes));
  if (!written) {
    log::error_line("保存缓存失败: " + written.error());
  } else if (!*written) {
    log::error_line("保存缓存失败: library.json no longer exists");
  } else {
    log::output_line("已保存 " + std::to_string(k) + " 个新计算的声纹数据到缓存文件: " +
                     library::library_cache_path(folder.root()).string());
    emit_duplicate_progress(events, progress::saved(m, k));
  }
}

// Each possible group's relations over its members refreshed from the fingerprint step; the
// members themselves stay as the grouping formed them.
void relate_possible_groups(std::vector<PlacedGroup>& groups, const std::vector<TrackV2>& tracks,
                            const FingerprintOutcomes& outcomes, host::EventSink& events) {
  const std::uint64_t g = groups.size();
  std::vector<const TrackV2*> refreshed;
  for (std::uint64_t j = 0; j < g; ++j) {
    PlacedGroup& group = groups[j];
    refreshed.clear();
    for (std::uint32_t m : group.members) {
      const TrackV2& t = tracks[m];
      auto it = outcomes.find(t.abs_path);
      refreshed.push_back(it != outcomes.end() ? &it->second.track() : &t);
    }
    log::output_line("计算组 " + group.group_id + " 的 file_relations，共 " +
                     std::to_string(refreshed.size()) + " 个文件");
    for (std::size_t p = 0; p < refreshed.size(); ++p) {
      log::output_line("  文件 " + std::to_string(p) + ": " + refreshed[p]->abs_path +
                       "，有 fingerprint: " + (refreshed[p]->fingerprint ? "true" : "false"));
    }
    emit_duplicate_progress(events, progress::group_relations(j, g, group.group_id));
    group.file_relations = calculate_file_relations(refreshed);
  }
}

// Everything after the grouping when it formed possible groups: their files' fingerprints, the
// saving of the new ones and the groups' relations.
void complete_possible_groups(const library::LibraryFolder& folder,
                              const std::vector<TrackV2>& list, std::vector<PlacedGroup>& groups,
                              host::EventSink& events, const DuplicateCheckEnv& env) {
  emit_duplicate_progress(events, progress::groups_found(groups.size()));
  const std::vector<std::string> files = distinct_files(groups, list);
  std::vector<const TrackV2*> tracks;
  tracks.reserve(list.size());
  for (const TrackV2& t : list) tracks.push_back(&t);
  const PathIndex index = build_path_index(tracks, files);
  scan::WorkerPool pool(env.threads);
  const FingerprintOutcomes outcomes =
      complete_group_fingerprints(files, index, tracks, events, pool, env.fingerprint);
  const std::vector<std::string> fresh = newly_computed(files, outcomes);
  log::output_line("新计算了 " + std::to_string(fresh.size()) + " 个文件的声纹");
  if (!fresh.empty()) {
    save_new_fingerprints(folder, tracks, index, fresh, outcomes, files.size(), events);
  } else {
    log::output_line("没有新的声纹数据需要保存");
  }
  relate_possible_groups(groups, list, outcomes, events);
}

// The library's tracks and its groups as positions in them, after the whole run.
struct CheckedLibrary {
  std::vector<TrackV2> tracks;
  PlacedGroups groups;
};

// The run; nothing without a library cache.
Result<std::optional<CheckedLibrary>> run_check(shell::AppState& state, host::EventSink& events,
                                                const DuplicateCheckEnv& env) {
  Result<std::optional<CheckInput>> input = read_check_input(state);
  if (!input) return std::move(input).take_error();
  if (!input->has_value()) return std::optional<CheckedLibrary>();
  CheckInput& in = **input;
  log::output_line("已加载 " + std::to_string(in.cached_prints) + " 个声纹指纹数据");

  const std::uint64_t n = in.tracks.size();
  emit_duplicate_progress(events, progress::scan_started(n));
  GroupingHooks hooks;
  hooks.defer_possible_relations = true;
  hooks.before_opener = [&](std::size_t i) {
    if (i % 100 == 0) emit_duplicate_progress(events, progress::scan_position(i, n));
  };
  CheckedLibrary done;
  done.groups = group_duplicate_tracks(in.tracks, in.ignored, {env.threads}, hooks);
  done.tracks = std::move(in.tracks);  // the buffer moves, the records stay where they are
  if (!done.groups.possible_groups.empty()) {
    complete_possible_groups(in.folder, done.tracks, done.groups.possible_groups, events, env);
  }
  emit_duplicate_progress(events, progress::complete(done.groups.certain_groups.size(),
                                                     done.groups.possible_groups.size()));
  return std::optional<CheckedLibrary>(std::move(done));
}

}  // namespace

Result<DuplicateCheckResult> find_all_duplicates_with_progress(shell::AppState& state,
                                                               host::EventSink& events,
                                                               const DuplicateCheckEnv& env) {
  Result<std::optional<CheckedLibrary>> done = run_check(state, events, env);
  if (!done) return std::move(done).take_error();
  if (!done->has_value()) return DuplicateCheckResult{};
  return take_group_records(std::move((*done)->tracks), std::move((*done)->groups));
}

Result<shell::JsonText> find_all_duplicates_with_progress_reply(shell::AppState& state,
                                                                host::EventSink& events,
                                                                const DuplicateCheckEnv& env) {
  Result<std::optional<CheckedLibrary>> done = run_check(state, events, env);
  if (!done) return std::move(done).take_error();
  if (!done->has_value()) return shell::JsonText{duplicate_reply_text({}, {})};
  return shell::JsonText{duplicate_reply_text((*done)->tracks, (*done)->groups)};
}

}  // namespace vedided::duplicates
