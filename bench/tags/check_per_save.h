// One check of a save measured against the whole save it is part of: the check of a track made
// here, then, in the same run, a save of a title that grows past the padding (which includes every
// check, the copy and its fsync), so that the check's share of a save shows. Counters are
// milliseconds per file and that share.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench_files.h"
#include "common/result.h"
#include "tags/tag_writer.h"

namespace vedided::bench {

struct CheckedTrack {
  const char* name;
  tags::FileType type;
  std::string (*make)(size_t size);
  size_t size;
};

// `check` checks a save of the file `file`, a copy of `track`'s bytes.
inline void measure_check_per_save(benchmark::State& state, const CheckedTrack& track,
                                   Status (*check)(const CheckedTrack&,
                                                   const std::filesystem::path& file)) {
  using Clock = std::chrono::steady_clock;
  Scratch scratch;
  const std::string bytes = track.make(track.size);
  if (bytes.empty()) {
    state.SkipWithError("the track could not be made");
    return;
  }
  const std::filesystem::path file = scratch.dir() / track.name;
  const std::filesystem::path saved = scratch.dir() / (std::string("saved-") + track.name);
  write_all(file, bytes);
  double check_ms = 0, save_ms = 0;
  int i = 0;
  for (auto _ : state) {
    auto start = Clock::now();
    const Status checked = check(track, file);
    const double one = ms_since(start);
    write_all(saved, bytes);
    tags::TagEdit grow;
    tags::set_tag_text(grow, tags::ItemKey::kTrackTitle, std::string(20000 + i++, 'g'));
    start = Clock::now();
    const Status s = tags::save_tag_to_file(grow, track.type, saved.parent_path(), saved,
                                            tags::taglib_tag_writer());
    save_ms += ms_since(start);
    if (!checked.ok() || !s.ok()) {
      state.SkipWithError(checked.ok() ? s.error().c_str() : checked.error().c_str());
      break;
    }
    check_ms += one;
    state.SetIterationTime(one / 1000);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.counters["check_ms"] = check_ms / n;
  state.counters["save_ms"] = save_ms / n;
  state.counters["check_share"] = check_ms / save_ms;
  state.SetLabel(track.name);
}

}  // namespace vedided::bench
