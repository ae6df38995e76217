#include "library/cache_store.h"

#include <utility>

#include "common/fs.h"
#include "common/json/json.h"
#include "common/text.h"
#include "library/cache_update.h"
#include "library/data_file.h"

namespace vedided::library {
namespace {

// The current form read from the file's bytes. The reader checks the whole text for UTF-8 before
// it parses, so a text it accepts is UTF-8; only a refused one is checked again, to tell text
// that is not UTF-8 (an error of its own, `not_utf8` set) from text that does not parse.
Result<LibraryCacheV2> read_current(const fs::FileBuffer& bytes, bool& not_utf8) {
  Result<LibraryCacheV2> cache = LibraryCacheV2::deserialize_nul_terminated(bytes.view());
  not_utf8 = !cache && !text::is_valid_utf8(bytes.view());
  return cache;
}

}  // namespace

Result<std::optional<LibraryCacheV2>> load_library_cache(const LibraryFolder& folder) {
  Result<std::optional<fs::FileBuffer>> read = DataFile(folder, kLibraryCacheFileName).read();
  if (!read) return Error{"read library cache failed: " + read.error()};
  if (!read->has_value()) return std::optional<LibraryCacheV2>();
  const fs::FileBuffer* bytes = &**read;

  bool not_utf8 = false;
  Result<LibraryCacheV2> current = read_current(*bytes, not_utf8);
  if (current) return std::optional<LibraryCacheV2>(std::move(*current));
  if (not_utf8) return Error{std::string("read library cache failed: ") + kNotUtf8};

  Result<LibraryCacheV1> legacy = json::read_nul_terminated<LibraryCacheV1>(bytes->view());
  if (!legacy) return Error{kCacheUnparsable};
  std::optional<LibraryCacheV2> migrated(std::in_place);
  migrated->version = kLibraryCacheVersion;
  migrated->last_scan = legacy->last_scan;
  migrated->tracks = migrate_tracks_v1(std::move(legacy->tracks));
  return migrated;
}

Result<LibraryCacheV2> parse_library_cache_bytes(const fs::FileBuffer& bytes,
                                                 CacheReadFault* fault) {
  auto failed = [fault](CacheReadFault kind, Error error) {
    if (fault != nullptr) *fault = kind;
    return error;
  };
  bool not_utf8 = false;
  Result<LibraryCacheV2> cache = read_current(bytes, not_utf8);
  if (not_utf8) return failed(CacheReadFault::kUnreadable, Error{kNotUtf8});
  if (!cache) return failed(CacheReadFault::kUnparsable, std::move(cache).take_error());
  return cache;
}

Status save_library_cache(const std::filesystem::path& library_root, const LibraryCache& cache,
                          fs::FsEnv& env) {
  const LibraryFolder folder = LibraryFolder::make_text(library_root, env);
  LibraryCacheCycle cycle(folder);
  if (Status made = cycle.make_data_folder(); !made) {
    return Error{"create cache dir failed: " + made.error()};
  }
  Status written = cycle.write_bytes(json::write_text(cache));
  if (!written) return Error{"write library cache failed: " + written.error()};
  return ok_status();
}

}  // namespace vedided::library
