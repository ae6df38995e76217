/*
 * Ties the members of three record types to their JSON key names, one table for each type. Each
 * table is a function-local static, built on the first call and shared by later ones. The C++
 * names use underscores and the keys camel case, so the tables are where the two spellings meet.
 */
#include "online_metadata/records.h"

namespace vedided::online_metadata {

const json::Record& OnlineMetadataResult::json_record() {
  using R = OnlineMetadataResult;
  // C++ initialises a local static once even when threads call at the same time, and the returned
  // reference stays valid until the program ends. The members declared std::optional are the ones
  // marked kOptional; title, artist and source are plain texts and carry no mark. A new member
  // needs its own row here to become part of the record.
  static const json::Record r("OnlineMetadataResult",
                              {
                                  json::field<&R::title>("title"),
                                  json::field<&R::artist>("artist"),
                                  json::field<&R::album>("album", json::kOptional),
                                  json::field<&R::year>("year", json::kOptional),
                                  json::field<&R::genre>("genre", json::kOptional),
                                  json::field<&R::track_number>("trackNumber", json::kOptional),
                                  json::field<&R::duration>("duration", json::kOptional),
                                  json::field<&R::cover_url>("coverUrl", json::kOptional),
                                  json::field<&R::country>("country", json::kOptional),
                                  json::field<&R::artist_type>("artistType", json::kOptional),
                                  json::field<&R::artist_gender>("artistGender", json::kOptional),
                                  json::field<&R::source>("source"),
                                  json::field<&R::source_id>("sourceId", json::kOptional),
                                  json::field<&R::artist_mbid>("artistMbid", json::kOptional),
                              });
  return r;
}

const json::Record& ArtistInfo::json_record() {
  // Each field is optional, so an artist about whom nothing is known still makes a valid record,
  // written as three nulls.
  static const json::Record r(
      "ArtistInfo", {
                        json::field<&ArtistInfo::artist_type>("artistType", json::kOptional),
                        json::field<&ArtistInfo::artist_gender>("artistGender", json::kOptional),
                        json::field<&ArtistInfo::country>("country", json::kOptional),
                    });
  return r;
}

const json::Record& LyricCandidate::json_record() {
  using R = LyricCandidate;
  // The keys are the same ones that lyric_candidate_of reads, but the two lists are separate: a
  // key changed here alters the reply and not the reading. Just the two lyric texts can be absent.
  // An unset id, duration or instrumental flag is written as its default, so a NetEase song
  // without a duration shows 0 and not null.
  static const json::Record r("LyricCandidate",
                              {
                                  json::field<&R::id>("id"),
                                  json::field<&R::name>("name"),
                                  json::field<&R::track_name>("trackName"),
                                  json::field<&R::artist_name>("artistName"),
                                  json::field<&R::album_name>("albumName"),
                                  json::field<&R::duration>("duration"),
                                  json::field<&R::instrumental>("instrumental"),
                                  json::field<&R::plain_lyrics>("plainLyrics", json::kOptional),
                                  json::field<&R::synced_lyrics>("syncedLyrics", json::kOptional),
                              });
  return r;
}

}  // namespace vedided::online_metadata
