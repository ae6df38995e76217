#include "wifi_transfer/hash_index.h"

#include <sys/stat.h>

#include <optional>
#include <utility>

#include "common/fs.h"
#include "common/locked.h"
#include "common/log.h"
#include "common/text.h"
#include "library/cache_store.h"
#include "library/library_cache.h"

namespace vedided::wifi {
namespace {

// What the cached index was built from: the file's size and modification time (absent = no file).
struct FileStamp {
  bool present = false;
  off_t size = 0;
  struct timespec mtime {};

  bool operator==(const FileStamp& o) const {
    return present == o.present && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec;
  }
};

FileStamp stamp_of(const std::string& root) {
  FileStamp stamp;
  struct stat st;
  if (::stat(library::library_cache_path(root).c_str(), &st) == 0) {
    stamp.present = true;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
  }
  return stamp;
}

struct CachedIndex {
  std::string root;
  FileStamp stamp;
  HashIndex index;
};

Locked<std::optional<CachedIndex>>& index_slot() {
  static Locked<std::optional<CachedIndex>> slot;
  return slot;
}

}  // namespace

HashIndex load_library_hash_index(const std::string& root) {
  Result<fs::FileBuffer> bytes = fs::read_file_buffer(library::library_cache_path(root));
  if (!bytes || !text::is_valid_utf8(bytes->view())) return {};
  Result<library::LibraryCacheV2> cache =
      library::LibraryCacheV2::deserialize_nul_terminated(bytes->view());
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

HashIndex library_hash_index(const std::string& root) {
  // Built under the lock, so concurrent pulls of a new root read the file once.
  Result<HashIndex> cached = index_slot().with([&](std::optional<CachedIndex>& slot) {
    const FileStamp stamp = stamp_of(root);
    if (!slot || slot->root != root || !(slot->stamp == stamp)) {
      slot = CachedIndex{root, stamp, load_library_hash_index(root)};
    }
    return slot->index;
  });
  if (!cached) return load_library_hash_index(root);
  return std::move(*cached);
}

}  // namespace vedided::wifi
