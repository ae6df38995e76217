#include "wifi_transfer/hash_index.h"

#include <optional>
#include <utility>

#include "common/fs.h"
#include "common/locked.h"
#include "common/log.h"
#include "common/text.h"
#include "library/data_file.h"
#include "library/data_paths.h"
#include "library/library_cache.h"

namespace vedided::wifi {
namespace {

struct CachedIndex {
  std::string root;
  library::DataFileStamp stamp;  // the state of the file the index was built from
  HashIndex index;
};

Locked<std::optional<CachedIndex>>& index_slot() {
  static Locked<std::optional<CachedIndex>> slot;
  return slot;
}

}  // namespace

HashIndex load_library_hash_index(const library::LibraryFolder& folder) {
  // A `_data` or library.json that leads out of the library reads as no file.
  Result<std::optional<fs::FileBuffer>> bytes =
      library::DataFile(folder, library::kLibraryCacheFileName).read();
  if (!bytes || !bytes->has_value() || !text::is_valid_utf8((*bytes)->view())) return {};
  Result<library::LibraryCacheV2> cache =
      library::LibraryCacheV2::deserialize_nul_terminated((*bytes)->view());
  if (!cache) {
    log::error_line("[WiFi] 解析曲库缓存失败: " + cache.error());
    return {};
  }
  HashIndex index;
  index.reserve(cache->tracks.size());
  for (library::TrackV2& track : cache->tracks) {
    if (track.file_hash.empty()) continue;
    index.insert_or_assign(std::move(track.file_hash), std::move(track.abs_path));
  }
  log::error_line("[WiFi] 已加载曲库哈希索引: " + std::to_string(index.size()) + " 条记录");
  return index;
}

HashIndex library_hash_index(const std::string& root, fs::FsEnv& env) {
  // The library folder opened once: the stamp and the read look at the same file.
  const library::LibraryFolder folder = library::LibraryFolder::open_text(root, env);
  // Built under the lock, so concurrent pulls of a new root read the file once.
  Result<HashIndex> cached = index_slot().with([&](std::optional<CachedIndex>& slot) {
    const library::DataFileStamp stamp =
        library::DataFile(folder, library::kLibraryCacheFileName).stamp();
    if (!slot || slot->root != root || !(slot->stamp == stamp)) {
      slot = CachedIndex{root, stamp, load_library_hash_index(folder)};
    }
    return slot->index;
  });
  if (!cached) return load_library_hash_index(folder);
  return std::move(*cached);
}

}  // namespace vedided::wifi
