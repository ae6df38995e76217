// The hashing stage of the scan: one worker call per new or changed file. A worker hashes the file
// outside every lock, decides under the map's lock whether the cached record stays (same content)
// or what the new record keeps, reads the tags outside the lock and inserts the new record. A file
// whose tags could not be read for a failed read gets a failure pair ("tags: {cause}") and no
// record, as one that cannot be hashed: a cached record stays, and the next scan reads it again.
// A file beyond its readers' bounds gets a record with absent tag fields and a failure pair
// ("tags: {refusal}"). Each file gives one `scan_detail_progress` event, sent in the order of the
// processed counter.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "common/fs_env.h"
#include "platform/host.h"
#include "scan/scan_env.h"
#include "scan/working_map.h"

namespace vedided::scan {

struct FingerprintJob {
  std::filesystem::path abs_path;  // as the walk produced it
  std::string rel_path;
  std::uint64_t mtime = 0;  // milliseconds since the epoch
  std::uint64_t size = 0;
};

// Shared by the workers of one hashing stage.
struct HashTagsStage {
  HashTagsStage(SharedTrackMap& map, const LenderIndex& lenders, std::uint64_t total,
                host::EventSink* sink, fs::FsEnv& files = fs::system_env())
      : map(map), lenders(lenders), total(total), sink(sink), files(files) {}

  SharedTrackMap& map;
  const LenderIndex& lenders;
  const std::uint64_t total;    // f, the number of jobs
  host::EventSink* const sink;  // per-file events; null sends none
  fs::FsEnv& files;             // what the tags are read through

  // Guards the failure list and the processed counter, and orders the per-file events.
  std::mutex progress_mutex;
  FailureList failures;
  std::uint64_t processed = 0;

  std::atomic<std::uint64_t> added{0};
  std::atomic<std::uint64_t> modified{0};
  std::atomic<std::uint64_t> hashed{0};     // files read by the quick hash
  std::atomic<std::uint64_t> tags_read{0};  // files whose tags were read
};

// Counts one processed file and sends its event "计算指纹 {i}/{f}: {name}" (no timestamp).
void emit_fingerprint_progress(HashTagsStage& stage, const std::string& path,
                               const std::string& name);

void scan_fingerprint_worker(const FingerprintJob& job, HashTagsStage& stage);

void run_hash_tags_stage(WorkerPool& pool, const std::vector<FingerprintJob>& jobs,
                         HashTagsStage& stage);

}  // namespace vedided::scan
