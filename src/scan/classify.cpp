/*
 * Turns the last scan's cache into the working map and decides for each walked file whether its
 * record still holds. load_working_map fills the map; classify_files compares it with the files on
 * disk, fills `seen` and returns the jobs for new or changed files. acoustid_jobs and
 * remove_unseen both read `seen`, so they need classify_files to have run first, or they would
 * take present files for missing ones.
 */
#include "scan/classify.h"

#include <sys/stat.h>

#include "common/fs.h"
#include "common/log.h"
#include "common/text.h"
#include "library/cache_store.h"
#include "library/cache_update.h"
#include "library/library_cache.h"
#include "scan/scan_paths.h"

namespace vedided::scan {
namespace {

// Joins seconds and nanoseconds into whole milliseconds, dropping the rest: 1700000000 s and
// 123456789 ns give 1700000000123. A time before 1970 becomes 0, since the unsigned result cannot
// hold it.
std::uint64_t mtime_millis(const struct stat& st) {
  if (st.st_mtim.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
         static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1000000;
}

// What became of one walked file.
enum class Verdict : std::uint8_t {
  kUnreadable,     // its metadata could not be read: left alone
  kKept,           // unchanged, with an acoustic id
  kLent,           // unchanged, borrowed an acoustic id
  kNeedsAcoustid,  // unchanged, left for the acoustic-id stage
  kJob,            // new or changed
};

// One slot per walked file, written by that file's task alone and read after the parallel loop.
// The default verdict stands when the task returns early because stat failed.
struct FileFacts {
  Verdict verdict = Verdict::kUnreadable;
  std::uint64_t mtime = 0;
  std::uint64_t size = 0;
};

}  // namespace

TrackMap load_working_map(const library::LibraryFolder& folder,
                          std::vector<library::TrackV2>* spare_list, bool* unreadable) {
  TrackMap tracks;
  if (unreadable != nullptr) *unreadable = false;
  Result<std::optional<fs::FileBuffer>> read = library::LibraryCacheCycle(folder).read_bytes();
  // A successful read without a value means that no file exists. That is a normal first scan, so
  // `unreadable` stays false, unlike for the failures below.
  if (read && !read->has_value()) {
    log::error_line("[DEBUG] cache file not found");
    return tracks;
  }
  log::error_line("[DEBUG] 发现缓存文件: " + library::library_cache_path(folder.root()).string());
  if (!read) {
    log::error_line("[ERROR] 缓存读取失败");
    if (unreadable != nullptr) *unreadable = true;
    return tracks;
  }
  fs::FileBuffer* bytes = &**read;
  // The reader refuses text that is not UTF-8 before it parses; only a refused text is checked
  // again, to tell a text that cannot be read as such from one that does not parse.
  Result<library::LibraryCacheV2> cache =
      library::LibraryCacheV2::deserialize_nul_terminated(bytes->view());
  if (!cache) {
    log::error_line(text::is_valid_utf8(bytes->view()) ? "[ERROR] 缓存解析失败"
                                                       : "[ERROR] 缓存读取失败");
    if (unreadable != nullptr) *unreadable = true;
    return tracks;
  }
  std::size_t with_id = 0;
  for (const library::TrackV2& t : cache->tracks) with_id += t.acoust_id.empty() ? 0 : 1;
  const std::size_t n = cache->tracks.size();
  log::error_line("[DEBUG] 加载缓存: " + std::to_string(n) + " 个文件(" + std::to_string(with_id) +
                  " 有声纹, " + std::to_string(n - with_id) + " 无声纹)");
  // The scan writes the list sorted by relPath, so each key usually goes right at the end.
  for (library::TrackV2& t : cache->tracks) {
    // The key is a copy because the record, moved into the map on the next line, keeps its own
    // rel_path.
    std::string key = t.rel_path;
    tracks.insert_or_assign(tracks.end(), std::move(key), std::move(t));
  }
  if (spare_list != nullptr) {
    // Clearing destroys the moved-from records but keeps the vector's capacity, which is what the
    // caller gets to reuse.
    cache->tracks.clear();
    *spare_list = std::move(cache->tracks);
  }
  return tracks;
}

Classification classify_files(const std::vector<WalkedFile>& files, TrackMap& tracks,
                              const LenderIndex& lenders, std::unordered_set<std::string>& seen,
                              WorkerPool& pool) {
  std::vector<FileFacts> facts(files.size());
  // The tasks look records up and change their fields but insert and erase nothing, so the map
  // needs no lock here as long as no other thread uses it.
  pool.for_each(files.size(), [&](std::size_t i) {
    const WalkedFile& file = files[i];
    struct stat st;
    if (::stat(file.abs_path.c_str(), &st) != 0) return;
    FileFacts& f = facts[i];
    f.mtime = mtime_millis(st);
    f.size = static_cast<std::uint64_t>(st.st_size);
    // Set before the look-up, so the early return below already counts the file as new or changed.
    f.verdict = Verdict::kJob;
    // The walk yields each relPath once, so no other task touches this record.
    auto it = tracks.find(file.rel_path);
    // Size and time must both match exactly. A record with size 500 whose file now has 501 bytes
    // becomes a job even if the time is the same.
    if (it == tracks.end() || it->second.last_modified != f.mtime || it->second.size != f.size) {
      return;
    }
    library::TrackV2& record = it->second;
    record.abs_path = text::lossy_utf8(file.abs_path.string());
    record.has_lyric = has_lyric_file(file.abs_path);
    if (!record.acoust_id.empty()) {
      // A lender is looked up by content hash, which is still valid here because size and time
      // have not changed.
      f.verdict = Verdict::kKept;
    } else if (auto lender = lenders.find(record.file_hash); lender != lenders.end()) {
      record.acoust_id = lender->second.acoust_id;
      record.fingerprint = lender->second.fingerprint;
      record.duration = lender->second.duration;
      record.bitrate = lender->second.bitrate;
      f.verdict = Verdict::kLent;
    } else {
      f.verdict = Verdict::kNeedsAcoustid;
    }
  });

  Classification out;
  seen.reserve(seen.size() + files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const WalkedFile& file = files[i];
    // Unreadable files are added too, so remove_unseen keeps their records although no job is made
    // for them.
    seen.insert(file.rel_path);
    const FileFacts& f = facts[i];
    switch (f.verdict) {
      case Verdict::kUnreadable:
        break;
      case Verdict::kJob:
        out.jobs.push_back({file.abs_path, file.rel_path, f.mtime, f.size});
        break;
      case Verdict::kLent:
        ++out.lent;
        ++out.unchanged;
        break;
      case Verdict::kNeedsAcoustid:
        ++out.need_acoustid;
        ++out.unchanged;
        break;
      case Verdict::kKept:
        ++out.unchanged;
        break;
    }
  }
  return out;
}

std::vector<AcoustIdJob> acoustid_jobs(const TrackMap& tracks,
                                       const std::unordered_set<std::string>& seen) {
  std::vector<AcoustIdJob> jobs;
  for (const auto& [key, t] : tracks) {
    // A record that is not in `seen` is passed over even when it lacks an id, as remove_unseen
    // would drop it anyway.
    if (!t.acoust_id.empty() || !seen.contains(key)) continue;
    jobs.push_back({std::filesystem::path(t.abs_path), key, t.file_hash});
  }
  return jobs;
}

std::uint64_t remove_unseen(TrackMap& tracks, const std::unordered_set<std::string>& seen) {
  std::uint64_t removed = 0;
  for (auto it = tracks.begin(); it != tracks.end();) {
    if (seen.contains(it->first)) {
      ++it;
    } else {
      // erase returns the iterator after the removed record; advancing the old one would be
      // invalid.
      it = tracks.erase(it);
      ++removed;
    }
  }
  return removed;
}

}  // namespace vedided::scan
