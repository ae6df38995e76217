/*
 * Regroups a flat track record into the nested parts that the record builder takes.
 */
#include "scan/scanned_record.h"

namespace vedided::scan {

library::TrackRecordParts parts_of(const library::TrackV2& r) {
  library::TrackRecordParts p;
  // The braces fill by position: keep the order of the target's members, since swapping two of the
  // same type still compiles.
  p.place = {r.rel_path, r.abs_path, r.name, r.size, r.last_modified};
  p.file_hash = r.file_hash;
  p.format = r.format;
  p.tags = {r.title, r.artist, r.album, r.year, r.genre, r.track_number};
  p.acoustic = {r.acoust_id, r.fingerprint, r.duration, r.bitrate};
  p.kept = {r.country, r.artist_type, r.artist_gender};
  p.system_modified_at = r.system_modified_at;
  p.has_lyric = r.has_lyric;
  return p;
}

}  // namespace vedided::scan
