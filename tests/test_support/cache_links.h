// Libraries whose `_data` folder or `_data/library.json` is a link, for the readers of the cache:
// a link out of the library (to another library's cache) must be refused, one to a place inside
// the library followed, as the writers do. Each case builds its library in a folder of its own;
// the cache found inside holds one track of the file hash "inside", the other library's one of
// "outside".
#pragma once

#include <filesystem>
#include <string>

#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/library_cache.h"

namespace vedided::test_support {

struct CacheLinkCase {
  const char* name;
  bool data_link;  // `_data` is the link (else library.json is)
  bool inside;     // it leads into the library (else into the other one)
  bool absolute;   // the link's target is an absolute path
};

inline constexpr CacheLinkCase kCacheLinkCases[] = {
    {"data folder to another library", true, false, true},
    {"data folder to another library, relative", true, false, false},
    {"cache file to another library", false, false, true},
    {"data folder inside", true, true, true},
    {"cache file inside, relative", false, true, false},
    {"cache file inside", false, true, true},
};

// A cache of one track whose fileHash is `hash`, written as `dir`/_data/library.json.
inline void write_one_track_cache(const std::filesystem::path& dir, const std::string& hash) {
  std::filesystem::create_directories(library::data_dir_path(dir));
  library::LibraryCacheV2 cache;
  cache.tracks.emplace_back();
  library::TrackV2& t = cache.tracks.back();
  t.id = t.rel_path = t.name = hash + ".mp3";
  t.abs_path = (dir / t.rel_path).string();
  t.file_hash = hash;
  t.version = 2;
  (void)library::LibraryCacheCycle(dir).write(cache);
}

// Builds the case under `base` (canonical) and returns the library root.
inline std::filesystem::path make_cache_link_case(const std::filesystem::path& base,
                                                  const CacheLinkCase& c) {
  namespace stdfs = std::filesystem;
  const stdfs::path root = base / "lib";
  const stdfs::path other = base / "other";
  write_one_track_cache(other, "outside");
  // What the link leads to: a `_data`-like folder, or a cache file.
  const stdfs::path held = c.inside ? root / "kept" : other;
  if (c.inside) write_one_track_cache(held, "inside");
  stdfs::create_directories(root);
  const stdfs::path link =
      c.data_link ? library::data_dir_path(root) : library::library_cache_path(root);
  stdfs::path target =
      c.data_link ? library::data_dir_path(held) : library::library_cache_path(held);
  if (!c.absolute) target = target.lexically_relative(link.parent_path());
  if (c.data_link) {
    stdfs::create_directory_symlink(target, link);
  } else {
    stdfs::create_directories(link.parent_path());
    stdfs::create_symlink(target, link);
  }
  return root;
}

}  // namespace vedided::test_support
