// Libraries whose `_data` folder or one file in it (library.json, the tag state, its legacy file,
// fingerprints.json, ignored_duplicates.json) is a link, for every store of `_data`: a link out of
// the library (to another library's file) must be refused, one to a place inside the library
// followed, by readers and writers alike. Each case builds its library in a folder of its own;
// the file found inside carries the marker "inside", the other library's one "outside".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "library/cache_update.h"
#include "library/data_paths.h"
#include "library/library_cache.h"
#include "test_support/library_cache_fixture.h"
#include "test_support/temp_dir.h"

namespace vedided::test_support {

struct CacheLinkCase {
  const char* name;
  bool data_link;  // `_data` is the link (else the file is)
  bool inside;     // it leads into the library (else into the other one)
  bool absolute;   // the link's target is an absolute path
};

inline constexpr CacheLinkCase kCacheLinkCases[] = {
    {"data folder to another library", true, false, true},
    {"data folder to another library, relative", true, false, false},
    {"file to another library", false, false, true},
    {"data folder inside", true, true, true},
    {"file inside, relative", false, true, false},
    {"file inside", false, true, true},
};

// The case's name as a parameterised test's name (letters and digits only).
inline std::string cache_link_test_name(const CacheLinkCase& c) {
  std::string name = c.name;
  for (char& ch : name) {
    if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9'))) {
      ch = '_';
    }
  }
  return name;
}

// Writes a store's file carrying `marker` as `dir`/_data/{the store's name} (`_data` made first).
using DataFileWriter = std::function<void(const std::filesystem::path& dir, const std::string&)>;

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
  (void)store_library_cache(dir, cache);
}

// The folders of a case under `base` (canonical).
struct CacheLinkPlaces {
  std::filesystem::path root;   // the library
  std::filesystem::path other;  // the other library, whose `_data` holds the "outside" file
  std::filesystem::path held;   // where the link leads: root/kept inside, else `other`
};

inline CacheLinkPlaces cache_link_places(const std::filesystem::path& base,
                                         const CacheLinkCase& c) {
  return {base / "lib", base / "other", c.inside ? base / "lib" / "kept" : base / "other"};
}

// Builds the case under `base` (canonical) for the file `name` of `_data`, each file made by
// `write`, and returns the library root.
inline std::filesystem::path make_data_link_case(const std::filesystem::path& base,
                                                 const CacheLinkCase& c, std::string_view name,
                                                 const DataFileWriter& write) {
  namespace stdfs = std::filesystem;
  const CacheLinkPlaces places = cache_link_places(base, c);
  write(places.other, "outside");
  if (c.inside) write(places.held, "inside");
  stdfs::create_directories(places.root);
  const stdfs::path link = c.data_link ? library::data_dir_path(places.root)
                                       : library::data_dir_path(places.root) / name;
  stdfs::path target = c.data_link ? library::data_dir_path(places.held)
                                   : library::data_dir_path(places.held) / name;
  if (!c.absolute) target = target.lexically_relative(link.parent_path());
  if (c.data_link) {
    stdfs::create_directory_symlink(target, link);
  } else {
    stdfs::create_directories(link.parent_path());
    stdfs::create_symlink(target, link);
  }
  return places.root;
}

// One case built in a temporary folder of its own (removed with the object).
class CacheLinkLibrary {
 public:
  CacheLinkLibrary(const CacheLinkCase& c, std::string_view name, const DataFileWriter& write)
      : places_(cache_link_places(std::filesystem::canonical(tmp_.path()), c)),
        root_(make_data_link_case(std::filesystem::canonical(tmp_.path()), c, name, write)) {}
  // The case for library.json, each cache holding one track of the marker's file hash.
  explicit CacheLinkLibrary(const CacheLinkCase& c)
      : CacheLinkLibrary(c, library::kLibraryCacheFileName, write_one_track_cache) {}

  const std::filesystem::path& root() const { return root_; }
  const CacheLinkPlaces& places() const { return places_; }

 private:
  TempDir tmp_;
  CacheLinkPlaces places_;
  std::filesystem::path root_;
};

}  // namespace vedided::test_support
