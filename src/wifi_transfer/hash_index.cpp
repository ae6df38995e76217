#include "wifi_transfer/hash_index.h"

#include <optional>
#include <utility>

#include "common/fs.h"
#include "common/locked.h"
#include "common/log.h"
#include "common/text.h"
#include "library/cache_file_beneath.h"
#include "library/library_cache.h"
#include "library/library_folder.h"

namespace vedided::wifi {
namespace {

struct CachedIndex {
  std::string root;
  library::CacheFileStamp stamp;  // the state of the file the index was built from
  HashIndex index;
};

Locked<std::optional<CachedIndex>>& index_slot() {
  static Locked<std::optional<CachedIndex>> slot;
  return slot;
}

// The index of the file as read beneath its library folder: a `_data` or library.json that leads
// out of the library reads as no file.
HashIndex index_of(const library::CacheFileBeneath& file) {
  Result<std::optional<fs::FileBuffer>> bytes = file.read();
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

}  // namespace

HashIndex load_library_hash_index(const std::string& root) {
  return index_of(library::CacheFileBeneath(library::LibraryFolder::open_text(root)));
}

HashIndex library_hash_index(const std::string& root) {
  // The library folder opened once: the stamp and the read look at the same file.
  const library::CacheFileBeneath file(library::LibraryFolder::open_text(root));
  // Built under the lock, so concurrent pulls of a new root read the file once.
  Result<HashIndex> cached = index_slot().with([&](std::optional<CachedIndex>& slot) {
    const library::CacheFileStamp stamp = file.stamp();
    if (!slot || slot->root != root || !(slot->stamp == stamp)) {
      slot = CachedIndex{root, stamp, index_of(file)};
    }
    return slot->index;
  });
  if (!cached) return index_of(file);
  return std::move(*cached);
}

}  // namespace vedided::wifi
