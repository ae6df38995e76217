#include "scan/scanned_record.h"

#include <utility>

#include "library/track_identity.h"

namespace vedided::scan {

ScannedRecordParts parts_of(const library::TrackV2& r) {
  ScannedRecordParts p;
  p.rel_path = r.rel_path;
  p.abs_path = r.abs_path;
  p.name = r.name;
  p.size = r.size;
  p.last_modified = r.last_modified;
  p.file_hash = r.file_hash;
  p.format = r.format;
  p.tags = {r.title, r.artist, r.album, r.year, r.genre, r.track_number};
  p.acoustic = {r.acoust_id, r.fingerprint, r.duration, r.bitrate};
  p.kept = {r.country, r.artist_type, r.artist_gender};
  p.system_modified_at = r.system_modified_at;
  p.has_lyric = r.has_lyric;
  return p;
}

library::TrackV2 scanned_record(ScannedRecordParts&& p) {
  library::TrackV2 t;
  t.id = library::track_id_from_rel_path(p.rel_path);
  t.name = std::move(p.name);
  t.rel_path = std::move(p.rel_path);
  t.abs_path = std::move(p.abs_path);
  t.size = p.size;
  t.last_modified = p.last_modified;
  t.file_hash = std::move(p.file_hash);
  t.acoust_id = std::move(p.acoustic.acoust_id);
  t.fingerprint = std::move(p.acoustic.fingerprint);
  t.duration = p.acoustic.duration;
  t.format = std::move(p.format);
  t.bitrate = p.acoustic.bitrate;
  t.title = std::move(p.tags.title);
  t.artist = std::move(p.tags.artist);
  t.album = std::move(p.tags.album);
  t.year = std::move(p.tags.year);
  t.genre = std::move(p.tags.genre);
  t.track_number = p.tags.track_number;
  t.country = std::move(p.kept.country);
  t.artist_type = std::move(p.kept.artist_type);
  t.artist_gender = std::move(p.kept.artist_gender);
  t.source = "scanned";
  t.version = 2;
  t.system_modified_at = p.system_modified_at;
  t.is_virtual_track = false;
  t.has_lyric = p.has_lyric;
  return t;
}

}  // namespace vedided::scan
