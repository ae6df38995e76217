/*
 * Describes the legacy cache and its tracks to the JSON layer and turns legacy tracks into current
 * records. Each json_record binds keys to members in a table, and the two track types share one
 * table under different names. The migration only regroups the legacy values into parts;
 * build_track_record makes the finished record from them.
 */
#include "library/legacy_cache.h"

#include <utility>

#include "common/json/path_field.h"
#include "library/track_record.h"

namespace vedided::library {
namespace {

using json::field;
using json::kOptional;
using json::kRequired;

// Both names share one table; `TrackInfo` adds no member, so its base sits at its own address.
json::Record track_info_record(std::string_view name) {
  return json::Record(name, {
                                field<&TrackInfoV1::id>("id", kRequired),
                                field<&TrackInfoV1::name>("name", kRequired),
                                json::path_field<&TrackInfoV1::rel_path>("relPath", kRequired),
                                json::path_field<&TrackInfoV1::abs_path>("absPath", kRequired),
                                field<&TrackInfoV1::size>("size", kRequired),
                                field<&TrackInfoV1::last_modified>("lastModified", kRequired),
                                field<&TrackInfoV1::title>("title", kOptional),
                                field<&TrackInfoV1::artist>("artist", kOptional),
                                field<&TrackInfoV1::album>("album", kOptional),
                                field<&TrackInfoV1::source>("source", kRequired),
                            });
}

}  // namespace

const json::Record& TrackInfoV1::json_record() {
  // Built on the first call and kept; the language makes this initialization safe when several
  // threads arrive at once.
  static const json::Record r = track_info_record("TrackInfoV1");
  return r;
}

const json::Record& TrackInfo::json_record() {
  static const json::Record r = track_info_record("TrackInfo");
  return r;
}

const json::Record& LibraryCacheV1::json_record() {
  // The table asks for a `version` key but compares it with nothing, so telling the cache forms
  // apart is up to the caller.
  static const json::Record r("LibraryCacheV1",
                              {
                                  field<&LibraryCacheV1::version>("version", kRequired),
                                  field<&LibraryCacheV1::last_scan>("lastScan", kRequired),
                                  field<&LibraryCacheV1::tracks>("tracks", kRequired),
                              });
  return r;
}

const json::Record& LibraryCache::json_record() {
  static const json::Record r("LibraryCache",
                              {
                                  field<&LibraryCache::version>("version", kRequired),
                                  field<&LibraryCache::last_scan>("lastScan", kRequired),
                                  field<&LibraryCache::tracks>("tracks", kRequired),
                              });
  return r;
}

std::vector<TrackV2> migrate_tracks_v1(std::vector<TrackInfoV1>&& tracks) {
  std::vector<TrackV2> out;
  out.reserve(tracks.size());
  for (TrackInfoV1& old : tracks) {
    // A fresh value for each track, so that nothing set for one track carries over to the next.
    TrackRecordParts parts;
    // The order of the values matters: relative path, absolute path and name are all strings, so a
    // swap would still compile.
    parts.place = {std::move(old.rel_path), std::move(old.abs_path), std::move(old.name), old.size,
                   old.last_modified};
    // The legacy id serves as the file hash; the new id is not set here but comes out of
    // build_track_record.
    parts.file_hash = std::move(old.id);
    parts.tags.title = std::move(old.title);
    parts.tags.artist = std::move(old.artist);
    parts.tags.album = std::move(old.album);
    parts.source = std::move(old.source);
    // This is the record's own version, separate from the version of the cache that holds it,
    // which is 2 in the current form.
    parts.version = 1;
    // One legacy time fills two fields: a last_modified of 5000 appears both in `place` and here.
    // Being a plain integer, it is unaffected by the moves above.
    parts.system_modified_at = old.last_modified;
    out.push_back(build_track_record(std::move(parts)));
  }
  // The strings were moved out, so the caller gets back an empty list rather than records with
  // unspecified contents.
  tracks.clear();
  return out;
}

}  // namespace vedided::library
