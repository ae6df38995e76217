/*
 * Fills a track record from its parts, moving the strings out of them, so the parts are spent
 * afterwards. A new record gets its place through the same function that re-places an existing
 * one, which keeps id and relPath in step in both cases.
 */
#include "library/track_record.h"

#include <utility>

#include "library/track_identity.h"

namespace vedided::library {

void set_track_place(TrackV2& record, TrackPlace&& place) {
  // Has to precede the next line: the move there leaves place.rel_path with unspecified text, and
  // the id must be hashed from the real one.
  record.id = track_id_from_rel_path(place.rel_path);
  record.rel_path = std::move(place.rel_path);
  record.abs_path = std::move(place.abs_path);
  record.name = std::move(place.name);
  record.size = place.size;
  record.last_modified = place.last_modified;
}

TrackV2 build_track_record(TrackRecordParts&& p) {
  TrackV2 t;
  // Moves from `place` only; the other parts are still whole for the lines below.
  set_track_place(t, std::move(p.place));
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
  t.source = std::move(p.source);
  t.version = p.version;
  t.system_modified_at = p.system_modified_at;
  t.has_lyric = p.has_lyric;
  return t;
}

}  // namespace vedided::library
