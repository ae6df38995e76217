#include "library/duplicate_stores/fingerprint_cache.h"

#include <cmath>
#include <mutex>
#include <utility>

#include "common/clock.h"
#include "common/json/path_field.h"
#include "common/log.h"
#include "common/text.h"
#include "library/data_file.h"
#include "library/library_lock.h"

namespace vedided::library {
namespace {

using json::field;
using text::quoted_form;

DataFile cache_file(const LibraryFolder& folder) {
  return DataFile(folder, kFingerprintCacheFileName);
}

// The lock of the file's read-change-write cycles, keyed by its canonical place.
std::mutex& file_mutex(const LibraryFolder& folder) {
  return store_file_mutex(fingerprint_cache_path(folder.root()));
}

// The pretty file, streamed to disk as it is made (a large library's cache runs to 100 MB and
// more).
Status write_cache(DataFile& file, const FingerprintCache& cache) {
  return file.replace_with_json(cache, json::Layout::kPretty);
}

FingerprintMap migrate(DataFile& file, LegacyFingerprintCache&& legacy,
                       const CacheFilesLoader& load_cache) {
  FingerprintMap migrated;
  std::optional<std::vector<CacheTrackFile>> tracks = load_cache(file.folder());
  if (!tracks) return migrated;
  std::unordered_map<std::string, std::string> hash_by_path;
  hash_by_path.reserve(tracks->size());
  for (CacheTrackFile& t : *tracks) hash_by_path[std::move(t.abs_path)] = std::move(t.file_hash);
  for (LegacyFingerprintData& old : legacy.fingerprints) {
    auto it = hash_by_path.find(old.abs_path);
    if (it == hash_by_path.end()) continue;
    FingerprintData d{it->second, std::move(old.acoust_id), std::move(old.fingerprint),
                      old.duration};
    migrated.insert_or_assign(it->second, std::move(d));
  }
  if (migrated.empty()) return migrated;

  FingerprintCache cache;
  cache.version = 2;
  cache.last_updated = now_millis();
  cache.fingerprints.reserve(migrated.size());
  for (const auto& [hash, d] : migrated) cache.fingerprints.push_back(d);
  // A failed write-back is silent; the legacy file stays and is migrated again next time.
  (void)write_cache(file, cache);
  return migrated;
}

}  // namespace

const json::Record& FingerprintData::json_record() {
  static const json::Record r("FingerprintData",
                              {
                                  field<&FingerprintData::file_hash>("file_hash"),
                                  field<&FingerprintData::acoust_id>("acoust_id"),
                                  field<&FingerprintData::fingerprint>("fingerprint"),
                                  field<&FingerprintData::duration>("duration"),
                              });
  return r;
}

const json::Record& FingerprintCache::json_record() {
  static const json::Record r("FingerprintCache",
                              {
                                  field<&FingerprintCache::version>("version"),
                                  field<&FingerprintCache::last_updated>("last_updated"),
                                  field<&FingerprintCache::fingerprints>("fingerprints"),
                              });
  return r;
}

const json::Record& LegacyFingerprintData::json_record() {
  static const json::Record r("LegacyFingerprintData",
                              {
                                  json::path_field<&LegacyFingerprintData::abs_path>("abs_path"),
                                  field<&LegacyFingerprintData::acoust_id>("acoust_id"),
                                  field<&LegacyFingerprintData::fingerprint>("fingerprint"),
                                  field<&LegacyFingerprintData::duration>("duration"),
                              });
  return r;
}

const json::Record& LegacyFingerprintCache::json_record() {
  static const json::Record r("LegacyFingerprintCache",
                              {
                                  field<&LegacyFingerprintCache::version>("version"),
                                  field<&LegacyFingerprintCache::last_updated>("last_updated"),
                                  field<&LegacyFingerprintCache::fingerprints>("fingerprints"),
                              });
  return r;
}

namespace {

// The records by file hash, a later one replacing an earlier one with the same hash.
FingerprintMap by_hash(FingerprintCache&& cache) {
  FingerprintMap map;
  map.reserve(cache.fingerprints.size());
  for (FingerprintData& d : cache.fingerprints) {
    std::string key = d.file_hash;
    map.insert_or_assign(std::move(key), std::move(d));
  }
  return map;
}

}  // namespace

FingerprintMap load_fingerprint_cache(const LibraryFolder& folder,
                                      const CacheFilesLoader& load_cache) {
  DataFile file = cache_file(folder);
  // Text that is not UTF-8 fails the parse (the reader validates every string).
  Result<std::optional<fs::FileBuffer>> text = file.read();
  if (!text || !text->has_value()) return {};

  if (Result<FingerprintCache> cache =
          json::read_nul_terminated<FingerprintCache>((*text)->view())) {
    FingerprintMap map = by_hash(std::move(*cache));
    log::output_line("已加载 " + std::to_string(map.size()) + " 个声纹指纹数据");
    return map;
  }

  // A migration writes the file back: it takes the file's lock like a save and reads the file
  // again under it, so that a save running meanwhile is neither overwritten nor lost.
  std::lock_guard<std::mutex> guard(file_mutex(folder));
  text = file.read();
  if (!text || !text->has_value()) return {};
  if (Result<FingerprintCache> cache =
          json::read_nul_terminated<FingerprintCache>((*text)->view())) {
    FingerprintMap map = by_hash(std::move(*cache));
    log::output_line("已加载 " + std::to_string(map.size()) + " 个声纹指纹数据");
    return map;
  }
  Result<LegacyFingerprintCache> legacy =
      json::read_nul_terminated<LegacyFingerprintCache>((*text)->view());
  if (!legacy) return {};
  FingerprintMap map = migrate(file, std::move(*legacy), load_cache);
  log::output_line("已加载 " + std::to_string(map.size()) + " 个声纹指纹数据");
  return map;
}

Result<std::uint64_t> save_fingerprint_cache(const LibraryFolder& folder,
                                             const std::vector<FingerprintData>& records) {
  if (records.empty()) return std::uint64_t{0};
  DataFile file = cache_file(folder);
  // Saves of one file run one at a time: each merges into what the one before it wrote.
  std::lock_guard<std::mutex> guard(file_mutex(folder));

  FingerprintCache cache;
  bool have_file = false;
  if (Result<std::optional<fs::FileBuffer>> text = file.read(); text && text->has_value()) {
    if (Result<FingerprintCache> read =
            json::read_nul_terminated<FingerprintCache>((*text)->view())) {
      cache = std::move(*read);
      have_file = true;
    }
  }
  if (!have_file) cache = FingerprintCache{2, now_millis(), {}};

  std::unordered_map<std::string, std::size_t> position;
  position.reserve(cache.fingerprints.size() + records.size());
  for (std::size_t i = 0; i < cache.fingerprints.size(); ++i) {
    position[cache.fingerprints[i].file_hash] = i;  // the last position of a repeated hash
  }
  cache.fingerprints.reserve(cache.fingerprints.size() + records.size());
  std::uint64_t appended = 0;
  for (const FingerprintData& d : records) {
    // A non-finite duration has no JSON number: written as null it would make the whole file
    // unreadable, so such a record is left out and computed again next time.
    if (!std::isfinite(d.duration)) continue;
    if (auto it = position.find(d.file_hash); it != position.end()) {
      cache.fingerprints[it->second] = d;
      continue;
    }
    cache.fingerprints.push_back(d);
    position.emplace(d.file_hash, cache.fingerprints.size() - 1);
    ++appended;
  }
  cache.last_updated = now_millis();

  Status written = write_cache(file, cache);
  if (!written) return std::move(written).take_error();
  log::output_line("已保存 " + std::to_string(appended) + " 个新声纹指纹到 " +
                   quoted_form(file.path().string()) + "，总计 " +
                   std::to_string(cache.fingerprints.size()) + " 个");
  return appended;
}

}  // namespace vedided::library
