/*
 * Hashes each new or changed file and brings its record in the shared map up to date. A worker
 * hashes first, then either refreshes the cached record with keep_cached_record or builds another
 * with insert_new_record, and reports progress last. Workers share the stage's map, counters and
 * failure list. The map's mutex and the progress mutex are not held at the same time, and hashing
 * and tag reading happen outside both.
 */
#include "scan/fingerprint_stage.h"

#include <optional>

#include "common/digest.h"
#include "scan/progress.h"
#include "scan/quick_hash.h"
#include "scan/scan_paths.h"
#include "tags/track_tags.h"

namespace vedided::scan {
namespace {

// What a worker learns of the cached record under its relPath, under the map's lock.
struct CachedFacts {
  // Decides at the end whether the file counts as modified or added.
  bool cached = false;
  std::optional<std::string> country;
  std::optional<std::string> artist_type;
  std::optional<std::string> artist_gender;
};

// Under the map's lock: when the cached record has the same content and an acoustic id, gives it
// the file's current place, size, time and lyric state and returns true. Otherwise records what
// the new record keeps of it.
bool keep_cached_record(const FingerprintJob& job, FingerprintStage& stage, const std::string& abs,
                        const std::string& hash, bool has_lyric, CachedFacts& facts) {
  std::lock_guard<std::mutex> lock(stage.map.mutex);
  auto it = stage.map.tracks.find(job.rel_path);
  // The facts keep their defaults here, so the file will count as added.
  if (it == stage.map.tracks.end()) return false;
  library::TrackV2& cached = it->second;
  // Same content with an acoustic id means that the tags in the record still hold, so they are not
  // read again. Such a file counts as neither added nor modified.
  if (cached.file_hash == hash && !cached.acoust_id.empty()) {
    cached.abs_path = abs;
    // Without the new size and time, the next scan would find a mismatch again and queue the same
    // file once more.
    cached.size = job.size;
    cached.last_modified = job.mtime;
    cached.has_lyric = has_lyric;
    return true;
  }
  // These are copies, since another worker may change the map once the lock is released.
  facts = {true, cached.country, cached.artist_type, cached.artist_gender};
  return false;
}

// Builds the record of a new or changed file (tags read outside every lock) and inserts it.
void insert_new_record(const FingerprintJob& job, FingerprintStage& stage, const std::string& abs,
                       const std::string& name, const std::string& hash, bool has_lyric,
                       CachedFacts facts) {
  library::TrackV2 track;
  // A lender with the same content hash spares this file the acoustic-id stage, as acoustid_jobs
  // passes over records that already have an id.
  if (auto lender = stage.lenders.find(hash); lender != stage.lenders.end()) {
    const LentFields& lent = lender->second;
    track.acoust_id = lent.acoust_id;
    track.fingerprint = lent.fingerprint;
    track.duration = lent.duration;
    track.bitrate = lent.bitrate;
    // The lender's time is used when it has one; otherwise the file's own modification time
    // serves, as for a file without a lender.
    track.system_modified_at = lent.system_modified_at ? *lent.system_modified_at : job.mtime;
  } else {
    track.system_modified_at = job.mtime;
  }
  tags::TrackTags tags = tags::read_track_tags(job.abs_path);
  stage.tags_read.fetch_add(1, std::memory_order_relaxed);

  // The id depends on the relative path alone, so changed content keeps the id while a moved file
  // gets another.
  track.id = md5_hex(job.rel_path);
  track.name = name;
  track.rel_path = job.rel_path;
  track.abs_path = abs;
  track.size = job.size;
  track.last_modified = job.mtime;
  track.file_hash = hash;
  track.format = format_of(job.abs_path);
  track.title = std::move(tags.title);
  track.artist = std::move(tags.artist);
  track.album = std::move(tags.album);
  track.year = std::move(tags.year);
  track.genre = std::move(tags.genre);
  track.track_number = tags.track_number;
  // These three fields are carried over from the cached record rather than taken from the tags.
  // Moving them out leaves facts.cached intact for the count below.
  track.country = std::move(facts.country);
  track.artist_type = std::move(facts.artist_type);
  track.artist_gender = std::move(facts.artist_gender);
  track.source = "scanned";
  track.version = 2;
  track.is_virtual_track = false;
  track.has_lyric = has_lyric;

  {
    // The lock is held just for the insertion, which replaces the whole cached record if there is
    // one.
    std::lock_guard<std::mutex> lock(stage.map.mutex);
    stage.map.tracks.insert_or_assign(job.rel_path, std::move(track));
  }
  (facts.cached ? stage.modified : stage.added).fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void emit_fingerprint_progress(FingerprintStage& stage, const std::string& path,
                               const std::string& name) {
  // Counting and sending under one lock makes the numbers reach the sink in rising order: with 10
  // files, 3/10 cannot arrive after 4/10.
  std::lock_guard<std::mutex> lock(stage.progress_mutex);
  const std::uint64_t i = ++stage.processed;
  emit_untimed_progress(stage.sink, {ScanPhase::kFingerprint, i, stage.total, path,
                                     "计算指纹 " + std::to_string(i) + "/" +
                                         std::to_string(stage.total) + ": " + name});
}

void scan_fingerprint_worker(const FingerprintJob& job, FingerprintStage& stage) {
  const std::string abs = lossy_text(job.abs_path.string());
  const std::string name = file_name_text(job.abs_path);

  Result<std::string> hashed = quick_file_hash(job.abs_path);
  // Counts attempts, so a file that fails to hash is included.
  stage.hashed.fetch_add(1, std::memory_order_relaxed);
  if (!hashed) {
    // A failed file still advances the count, so progress can reach the total. The message is sent
    // from here because emit_fingerprint_progress takes this same non-recursive mutex and would
    // block. A cached record of the file stays as it was.
    std::lock_guard<std::mutex> lock(stage.progress_mutex);
    stage.failures.emplace_back(abs, "fingerprint: " + hashed.error());
    const std::uint64_t i = ++stage.processed;
    emit_untimed_progress(stage.sink, {ScanPhase::kFingerprint, i, stage.total, abs,
                                       "计算指纹 " + std::to_string(i) + "/" +
                                           std::to_string(stage.total) + " (失败)"});
    return;
  }
  const std::string& hash = *hashed;
  const bool has_lyric = has_lyric_file(job.abs_path);

  CachedFacts facts;
  if (!keep_cached_record(job, stage, abs, hash, has_lyric, facts)) {
    insert_new_record(job, stage, abs, name, hash, has_lyric, std::move(facts));
  }
  emit_fingerprint_progress(stage, abs, name);
}

void run_fingerprint_stage(WorkerPool& pool, const std::vector<FingerprintJob>& jobs,
                           FingerprintStage& stage) {
  // `stage` and `jobs` are captured by reference and must outlive the loop. The order in which
  // files finish is not fixed, so progress need not follow the order of the jobs.
  pool.for_each(jobs.size(), [&](std::size_t i) { scan_fingerprint_worker(jobs[i], stage); });
}

}  // namespace vedided::scan
