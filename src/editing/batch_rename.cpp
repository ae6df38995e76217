#include "editing/batch_rename.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>

#include "common/clock.h"
#include "common/fs.h"
#include "common/json/write.h"
#include "common/text.h"
#include "editing/file_facts.h"
#include "editing/file_names.h"
#include "editing/path_guard.h"
#include "editing/track_lookup.h"
#include "editing/track_rename_at.h"
#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/track_identity.h"
#include "library/track_record.h"
#include "scan/scan_paths.h"

namespace vedided::editing {
namespace {

using library::TrackV2;
namespace stdfs = std::filesystem;

// Numbered names go up to this counter; the name with it is taken without a test.
constexpr std::uint32_t kLastNumber = 1000;
constexpr std::string_view kConflictNote = "目标文件名已存在，自动重命名为";

std::string path_text(const stdfs::path& p) { return text::lossy_utf8(p.native()); }

std::string with_extension(std::string_view stem, std::string_view extension) {
  std::string name(stem);
  if (!extension.empty()) name.append(".").append(extension);
  return name;
}

// A record replaced by the batch: where it was found (its old relPath and absPath) and what it
// became.
struct Replacement {
  std::string old_rel_path;
  std::string old_abs_path;
  TrackV2 record;
};

// The state of one call: the root, the cache as read before the first item (kept up to date with
// the batch's own replacements, so a later item finds a record an earlier one renamed), the
// claimed names and the replacements to store at the end (a record that a rename left as it was,
// the file keeping its name, is no replacement).
class BatchRename {
 public:
  // `cache` is read beneath `folder` (nothing while either does not open or read).
  BatchRename(library::LibraryRoot root, library::LibraryFolder folder,
              std::optional<library::LibraryCacheV2> cache)
      : root_(root.canonical),
        spelled_root_(std::move(root)),
        cache_(std::move(cache)),
        env_(folder.env()),
        folder_(std::move(folder)) {
    if (cache_) lookup_.emplace(cache_->tracks);
  }

  RenameResult rename(const RenameItem& item);
  const std::vector<Replacement>& replacements() const { return replacements_; }
  bool cache_readable() const { return cache_.has_value(); }
  // The library folder opened once for the whole call.
  const library::LibraryFolder& folder() const { return folder_; }
  // The cache as read, with the batch's replacements applied. Once, after the last item.
  library::LibraryCacheV2 take_cache() { return std::move(*cache_); }

 private:
  std::string choose_name(int folder_fd, const stdfs::path& folder, const stdfs::path& own,
                          const std::string& target, const std::string& extension) const;
  bool taken(int folder_fd, const stdfs::path& candidate, const stdfs::path& own) const;
  library::TrackPlace place_of(const stdfs::path& renamed, std::uint64_t size,
                               std::uint64_t last_modified) const;
  TrackV2 fresh_record(const stdfs::path& renamed, const FileFacts& facts) const;

  stdfs::path root_;                   // canonical: what paths are checked against
  library::LibraryRoot spelled_root_;  // with the page's spelling, for the records' absPath
  std::optional<library::LibraryCacheV2> cache_;  // nothing: the file does not read
  std::optional<TrackLookup> lookup_;
  std::unordered_set<std::string> claimed_;
  std::vector<Replacement> replacements_;
  fs::FsEnv& env_;
  // The library folder opened once for the whole call: every item's folder is opened beneath it.
  library::LibraryFolder folder_;
};

bool BatchRename::taken(int folder_fd, const stdfs::path& candidate, const stdfs::path& own) const {
  if (candidate != own && entry_at(folder_fd, candidate.filename().string(), env_)) return true;
  return claimed_.contains(path_text(candidate));
}

std::string BatchRename::choose_name(int folder_fd, const stdfs::path& folder,
                                     const stdfs::path& own, const std::string& target,
                                     const std::string& extension) const {
  std::string candidate = with_extension(target, extension);
  for (std::uint32_t k = 2; taken(folder_fd, folder / candidate, own); ++k) {
    candidate = with_extension(target + " (" + std::to_string(k) + ")", extension);
    if (k == kLastNumber) break;
  }
  return candidate;
}

// The renamed file's place, as the scan gives it for the same file.
library::TrackPlace BatchRename::place_of(const stdfs::path& renamed, std::uint64_t size,
                                          std::uint64_t last_modified) const {
  library::RecordPath path = library::record_path(spelled_root_, renamed);
  return {std::move(path.rel_path), std::move(path.abs_path), scan::file_name_text(renamed), size,
          last_modified};
}

// A file without a cached record: its place and format, no hash, no acoustic id, no tags.
TrackV2 BatchRename::fresh_record(const stdfs::path& renamed, const FileFacts& facts) const {
  library::TrackRecordParts parts;
  parts.place = place_of(renamed, facts.size, facts.modified_ms.value_or(0));
  parts.format = scan::format_of(renamed);
  parts.system_modified_at = now_millis();
  return library::build_track_record(std::move(parts));
}

RenameResult BatchRename::rename(const RenameItem& item) {
  RenameResult r;
  r.abs_path = item.abs_path;
  auto fail = [&r](std::string message) {
    r.error = std::move(message);
    return std::move(r);
  };

  struct stat st {};
  if (::stat(item.abs_path.c_str(), &st) != 0) return fail("file not found");
  Result<stdfs::path> canonical = fs::canonical_path(stdfs::path(item.abs_path));
  if (!canonical) return fail("canonicalize failed: " + canonical.error());
  const stdfs::path& own = *canonical;
  if (!text::is_valid_utf8(own.native()) || !fs::is_under_root(own, root_)) {
    return fail(kPathNotUnderRoot);
  }
  // The rename is the step that would have met the folder.
  if (Status track = refuse_folder(own, &root_); !track)
    return fail("rename failed: " + track.error());

  r.old_name = own.has_filename() ? path_text(own.filename()) : std::string();
  const std::string extension = file_extension(own);
  const stdfs::path folder = own.has_parent_path() ? own.parent_path() : root_;
  const std::string target(text::trim_white_space(item.target_name));
  if (target.empty()) return fail("target name is empty");

  const std::string wanted = with_extension(target, extension);
  // The item's folder beneath the root, and the track in it: the names are tested, the files
  // renamed and the facts read there, never through the path again.
  Result<UniqueFd> folder_fd = open_folder_at(folder_, folder);
  const std::string own_name = own.filename().string();
  Result<fs::OpenFile> track = folder_fd ? open_track_at(folder_fd->get(), own_name, env_)
                                         : Result<fs::OpenFile>(Error{folder_fd.error()});
  if (!track) {
    r.new_name = r.expected_name = wanted;
    return fail("rename failed: " + track.error());
  }
  const std::string chosen = choose_name(folder_fd->get(), folder, own, target, extension);
  claimed_.insert(path_text(folder / chosen));
  const std::string stem =
      extension.empty() ? chosen : chosen.substr(0, chosen.size() - extension.size() - 1);
  r.new_name = chosen;
  r.expected_name = wanted;

  const library::RecordPath old_path = library::record_path(spelled_root_, own);
  const std::string& old_rel = old_path.rel_path;
  const std::string& old_abs = old_path.abs_path;
  std::optional<std::size_t> cached;
  if (lookup_) cached = lookup_->first_match(old_rel, old_abs);

  Result<stdfs::path> renamed =
      rename_with_lyric({folder_fd->get(), own_name}, own, stem, track->fd(), env_);
  if (!renamed) return fail(renamed.error());

  TrackV2 record;
  if (cached) {
    // The cached record in its new place; its size and times stay the cached ones.
    record = cache_->tracks[*cached];
    library::set_track_place(record, place_of(*renamed, record.size, record.last_modified));
  } else {
    Result<FileFacts> facts = read_file_facts_at(track->fd());
    if (!facts) return fail("metadata failed: " + facts.error());
    record = fresh_record(*renamed, *facts);
  }

  r.success = true;
  r.has_conflict = chosen != wanted;
  if (r.has_conflict) r.error = std::string(kConflictNote) + "\"" + chosen + "\"";
  r.new_name = record.name;
  if (cached && record != cache_->tracks[*cached]) {
    lookup_->replace(*cached, cache_->tracks[*cached], record);
    cache_->tracks[*cached] = record;
    replacements_.push_back({old_rel, old_abs, record});
  }
  r.track = std::move(record);
  return r;
}

// Applies the batch's replacements, in order, to the cache as it is now: each replaces the first
// record that still matches its old relPath or absPath. A record removed meanwhile stays removed.
void apply_replacements(library::LibraryCacheV2& cache, const std::vector<Replacement>& done) {
  if (done.empty()) return;
  TrackLookup lookup(cache.tracks);
  for (const Replacement& r : done) {
    std::optional<std::size_t> at = lookup.first_match(r.old_rel_path, r.old_abs_path);
    if (!at) continue;
    lookup.replace(*at, cache.tracks[*at], r.record);
    cache.tracks[*at] = r.record;
  }
}

// What tells one version of library.json from another: every writer replaces the file with a new
// one (a new inode), so an unchanged stamp means the text read before is still the file's.
using FileStamp = library::DataFileStamp;

// Stores the batch's records under the library's lock: into the cache as read before the first
// item when the file has not been replaced since, else into a fresh read of it (a file that does
// not read then is left alone). The index is rebuilt and the file written compactly, whether or
// not the batch replaced a record (an absent file becomes an empty cache where `_data` exists); a
// failed write is ignored.
void store_batch(const FileStamp& read_stamp, BatchRename& batch) {
  library::LibraryCacheCycle cycle(batch.folder());
  library::LibraryCacheV2 cache;
  if (cycle.stamp() == read_stamp) {
    cache = batch.take_cache();
  } else {
    Result<std::optional<library::LibraryCacheV2>> fresh = cycle.read();
    if (!fresh) return;
    if (fresh->has_value()) cache = std::move(**fresh);
    apply_replacements(cache, batch.replacements());
  }
  library::rebuild_acoust_index(cache);
  (void)cycle.write(cache);
}

// {current, total}.
void emit_progress(host::EventSink& events, std::size_t current, std::size_t total) {
  std::string payload;
  json::TextWriter w(payload, json::Layout::kCompact);
  w.begin_object();
  w.key("current");
  w.u64(current);
  w.key("total");
  w.u64(total);
  w.end_object();
  (void)events.emit(kBatchRenameProgressEvent, std::move(payload));
}

}  // namespace

Result<stdfs::path> rename_with_lyric(const NameAt& track, const stdfs::path& old_path,
                                      std::string_view new_stem, int file, fs::FsEnv& env) {
  const std::string_view trimmed = text::trim_white_space(new_stem);
  if (trimmed.empty()) return Error{"target file name is empty"};
  Result<std::string> checked = check_new_file_name(trimmed);
  if (!checked) return std::move(checked).take_error();
  const std::string new_name = with_extension(*checked, file_extension(old_path));
  if (!old_path.has_parent_path()) return Error{"no parent directory"};
  Result<TrackRename> renamed = rename_track_at(track, {track.folder, new_name}, file,
                                                {"rename failed: ", "rename lrc failed: "}, env);
  if (!renamed) return std::move(renamed).take_error();
  return old_path.parent_path() / new_name;
}

Result<std::vector<RenameResult>> batch_rename_tracks(shell::AppState& state,
                                                      host::EventSink& events,
                                                      const std::vector<RenameItem>& items,
                                                      fs::FsEnv& env) {
  Result<library::LibraryRoot> spelled = with_spelled_library_root(
      state, [](const library::LibraryRoot& r) -> Result<library::LibraryRoot> { return r; });
  if (!spelled) return std::move(spelled).take_error();
  const stdfs::path& root = spelled->canonical;

  // The library folder, opened once for the whole call: the cache is read and written and every
  // item renamed beneath it. A root that cannot be opened leaves every item and the cache alone.
  library::LibraryFolder folder = library::LibraryFolder::open(root, env);
  // Absent: an empty library; unreadable: no cached records, and the file is left alone.
  FileStamp read_stamp;
  std::optional<library::LibraryCacheV2> cache;
  if (folder.ok()) {
    library::LibraryCacheCycle cycle(folder);
    read_stamp = cycle.stamp();
    Result<std::optional<library::LibraryCacheV2>> read = cycle.read();
    if (read) cache = read->has_value() ? std::move(**read) : library::LibraryCacheV2{};
  }
  BatchRename batch(*spelled, std::move(folder), std::move(cache));

  std::vector<RenameResult> results;
  results.reserve(items.size());
  const std::size_t n = items.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i % 20 == 0 || i + 1 == n) emit_progress(events, i, n);
    results.push_back(batch.rename(items[i]));
  }

  // Once per call, also when nothing was renamed or the list is empty; a cache that did not read
  // stays as it is.
  if (batch.cache_readable()) store_batch(read_stamp, batch);
  emit_progress(events, n, n);
  return results;
}

}  // namespace vedided::editing
