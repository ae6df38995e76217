#include "scan/hash_tags_stage.h"

#include <optional>

#include "common/log.h"
#include "common/text.h"
#include "scan/progress.h"
#include "scan/quick_hash.h"
#include "scan/scan_paths.h"
#include "scan/scanned_record.h"
#include "tags/track_tags.h"

namespace vedided::scan {
namespace {

// What a worker learns of the cached record under its relPath, under the map's lock.
struct CachedFacts {
  bool cached = false;
  library::TrackKeptFacts kept;
};

// Under the map's lock: when the cached record has the same content and an acoustic id, gives it
// the file's current place, size, time and lyric state and returns true. Otherwise records what
// the new record keeps of it.
bool keep_cached_record(const FingerprintJob& job, HashTagsStage& stage, const std::string& abs,
                        const std::string& hash, bool has_lyric, CachedFacts& facts) {
  std::lock_guard<std::mutex> lock(stage.map.mutex);
  auto it = stage.map.tracks.find(job.rel_path);
  if (it == stage.map.tracks.end()) return false;
  library::TrackV2& cached = it->second;
  if (cached.file_hash == hash && !cached.acoust_id.empty()) {
    cached.abs_path = abs;
    cached.size = job.size;
    cached.last_modified = job.mtime;
    cached.has_lyric = has_lyric;
    return true;
  }
  facts = {true, {cached.country, cached.artist_type, cached.artist_gender}};
  return false;
}

// Counts one processed file that gave the failure `failure`: its pair and its failure event.
void fail_file(HashTagsStage& stage, const std::string& abs, std::string failure) {
  std::lock_guard<std::mutex> lock(stage.progress_mutex);
  stage.failures.emplace_back(abs, std::move(failure));
  const std::uint64_t i = ++stage.processed;
  emit_untimed_progress(stage.sink, {ScanPhase::kFingerprint, i, stage.total, abs,
                                     "计算指纹 " + std::to_string(i) + "/" +
                                         std::to_string(stage.total) + " (失败)"});
}

// Builds the record of a new or changed file (tags read outside every lock) and inserts it; false
// (nothing inserted, the file counted as failed) when a read of its tags failed.
bool insert_new_record(const FingerprintJob& job, HashTagsStage& stage, const std::string& abs,
                       const std::string& name, const std::string& hash, bool has_lyric,
                       CachedFacts facts) {
  library::TrackRecordParts parts;
  parts.system_modified_at = job.mtime;
  if (auto lender = stage.lenders.find(hash); lender != stage.lenders.end()) {
    const LentFields& lent = lender->second;
    parts.acoustic = {lent.acoust_id, lent.fingerprint, lent.duration, lent.bitrate};
    if (lent.system_modified_at) parts.system_modified_at = lent.system_modified_at;
  }
  tags::ScannedTags scanned = tags::scan_track_tags(job.abs_path, stage.files);
  stage.tags_read.fetch_add(1, std::memory_order_relaxed);
  if (!scanned.failure.empty()) {
    log::error_line("读取标签失败 " + abs + ": " + scanned.failure);
    if (scanned.read_again) {
      fail_file(stage, abs, "tags: " + scanned.failure);
      return false;
    }
    std::lock_guard<std::mutex> lock(stage.progress_mutex);
    stage.failures.emplace_back(abs, "tags: " + scanned.failure);
  }
  parts.tags = std::move(scanned.tags);

  parts.place = {job.rel_path, abs, name, job.size, job.mtime};
  parts.file_hash = hash;
  parts.format = format_of(job.abs_path);
  parts.kept = std::move(facts.kept);
  parts.has_lyric = has_lyric;
  library::TrackV2 track = library::build_track_record(std::move(parts));

  {
    std::lock_guard<std::mutex> lock(stage.map.mutex);
    stage.map.tracks.insert_or_assign(job.rel_path, std::move(track));
  }
  (facts.cached ? stage.modified : stage.added).fetch_add(1, std::memory_order_relaxed);
  return true;
}

}  // namespace

void emit_fingerprint_progress(HashTagsStage& stage, const std::string& path,
                               const std::string& name) {
  std::lock_guard<std::mutex> lock(stage.progress_mutex);
  const std::uint64_t i = ++stage.processed;
  emit_untimed_progress(stage.sink, {ScanPhase::kFingerprint, i, stage.total, path,
                                     "计算指纹 " + std::to_string(i) + "/" +
                                         std::to_string(stage.total) + ": " + name});
}

void scan_fingerprint_worker(const FingerprintJob& job, HashTagsStage& stage) {
  const std::string abs = text::lossy_utf8(job.abs_path.string());
  const std::string name = file_name_text(job.abs_path);

  Result<std::string> hashed = quick_file_hash(job.abs_path);
  stage.hashed.fetch_add(1, std::memory_order_relaxed);
  if (!hashed) {
    fail_file(stage, abs, "fingerprint: " + hashed.error());
    return;
  }
  const std::string& hash = *hashed;
  const bool has_lyric = has_lyric_file(job.abs_path);

  CachedFacts facts;
  if (!keep_cached_record(job, stage, abs, hash, has_lyric, facts) &&
      !insert_new_record(job, stage, abs, name, hash, has_lyric, std::move(facts))) {
    return;
  }
  emit_fingerprint_progress(stage, abs, name);
}

void run_hash_tags_stage(WorkerPool& pool, const std::vector<FingerprintJob>& jobs,
                         HashTagsStage& stage) {
  pool.for_each(jobs.size(), [&](std::size_t i) { scan_fingerprint_worker(jobs[i], stage); });
}

}  // namespace vedided::scan
