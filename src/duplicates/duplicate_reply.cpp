#include "duplicates/duplicate_reply.h"

#include <optional>
#include <string_view>

#include "common/json/json.h"

namespace vedided::duplicates {
namespace {

// A record's keys, punctuation and numbers at their longest, besides its texts.
constexpr std::size_t kTrackFrame = 640;
// A group's keys, id, kind, reason, similarity and position, besides its tracks and relations.
constexpr std::size_t kGroupFrame = 256;
// One relation at its longest, and one member's key and brackets in the relations.
constexpr std::size_t kRelation = 96;
constexpr std::size_t kRelationKey = 32;

std::size_t text_size(const std::optional<std::string>& text) { return text ? text->size() : 0; }

std::size_t track_room(const TrackV2& t) {
  return kTrackFrame + t.id.size() + t.name.size() + t.rel_path.size() + t.abs_path.size() +
         t.file_hash.size() + t.acoust_id.size() + text_size(t.format) + text_size(t.title) +
         text_size(t.artist) + text_size(t.album) + text_size(t.year) + text_size(t.genre) +
         text_size(t.country) + text_size(t.artist_type) + text_size(t.artist_gender) +
         t.source.size() + text_size(t.source_file_path) + text_size(t.cue_file_path);
}

std::size_t groups_room(const std::vector<TrackV2>& tracks, const std::vector<PlacedGroup>& list) {
  std::size_t room = 0;
  for (const PlacedGroup& g : list) {
    const std::size_t n = g.members.size();
    room += kGroupFrame + n * kRelationKey + n * (n - 1) * kRelation;
    for (std::uint32_t m : g.members) room += track_room(tracks[m]);
  }
  return room;
}

// Writes one group as the DuplicateGroup record writes it, in its declared key order.
void write_group(json::TextWriter& w, const std::vector<TrackV2>& tracks, const PlacedGroup& g) {
  w.begin_object();
  w.key("groupId");
  w.string(g.group_id);
  w.key("dupType");
  json::Codec<DuplicateType>::write(w, g.dup_type);
  w.key("reason");
  json::Codec<DuplicateReason>::write(w, g.reason);
  w.key("similarity");
  json::Codec<std::optional<double>>::write(w, g.similarity);
  w.key("tracks");
  w.begin_array();
  for (std::uint32_t m : g.members) json::Codec<TrackV2>::write(w, tracks[m]);
  w.end_array();
  w.key("bestQualityIndex");
  w.u64(g.best_quality_index);
  if (g.file_relations) {
    w.key("fileRelations");
    json::Codec<FileRelations>::write(w, *g.file_relations);
  }
  w.end_object();
}

void write_list(json::TextWriter& w, std::string_view key, const std::vector<TrackV2>& tracks,
                const std::vector<PlacedGroup>& list) {
  w.key(key);
  w.begin_array();
  for (const PlacedGroup& g : list) write_group(w, tracks, g);
  w.end_array();
}

}  // namespace

std::size_t duplicate_reply_room(const std::vector<TrackV2>& tracks, const PlacedGroups& groups) {
  const std::size_t room =
      64 + groups_room(tracks, groups.certain_groups) + groups_room(tracks, groups.possible_groups);
  return room + room / 32;  // a few texts that need escaping
}

std::string duplicate_reply_text(const std::vector<TrackV2>& tracks, const PlacedGroups& groups) {
  std::string out;
  out.reserve(duplicate_reply_room(tracks, groups));
  json::TextWriter w(out, json::Layout::kCompact);
  w.begin_object();
  write_list(w, "certainGroups", tracks, groups.certain_groups);
  write_list(w, "possibleGroups", tracks, groups.possible_groups);
  w.end_object();
  return out;
}

}  // namespace vedided::duplicates
