/*
 * Defines the JSON form of a track through one field table, used for reading and writing alike.
 * The TrackV2 methods call the generic JSON functions, which come back through the Codec
 * specialization at the end to that table. Objects are read by the record's own reader, arrays by
 * TrackArrayFrame, which takes the table's order as the positions. Moving an entry therefore
 * changes both the written text and the meaning of arrays.
 */
#include "library/track.h"

#include <utility>

#include <nlohmann/json.hpp>

#include "common/json/path_field.h"

namespace vedided::library {
namespace {

using json::field;
using json::kDefaulted;
using json::kOmitIfAbsent;
using json::kOptional;
using json::kRequired;

// kOptional with kOmitIfAbsent lets a key be missing and leaves it out again on writing.
// kDefaulted also lets it be missing, but the flag is then written as false. Every void pointer
// used with this record must point to a TrackV2, since the member accessors cannot check it.
const json::Record& track_record() {
  static const json::Record r(
      "TrackV2",
      {
          field<&TrackV2::id>("id", kRequired),
          field<&TrackV2::name>("name", kRequired),
          json::path_field<&TrackV2::rel_path>("relPath", kRequired),
          json::path_field<&TrackV2::abs_path>("absPath", kRequired),
          field<&TrackV2::size>("size", kRequired),
          field<&TrackV2::last_modified>("lastModified", kRequired),
          field<&TrackV2::file_hash>("fileHash", kRequired),
          field<&TrackV2::acoust_id>("acoustId", kRequired),
          field<&TrackV2::duration>("duration", kOptional, kOmitIfAbsent),
          field<&TrackV2::format>("format", kOptional, kOmitIfAbsent),
          field<&TrackV2::bitrate>("bitrate", kOptional, kOmitIfAbsent),
          field<&TrackV2::title>("title", kOptional, kOmitIfAbsent),
          field<&TrackV2::artist>("artist", kOptional, kOmitIfAbsent),
          field<&TrackV2::album>("album", kOptional, kOmitIfAbsent),
          field<&TrackV2::year>("year", kOptional, kOmitIfAbsent),
          field<&TrackV2::genre>("genre", kOptional, kOmitIfAbsent),
          field<&TrackV2::track_number>("trackNumber", kOptional, kOmitIfAbsent),
          field<&TrackV2::country>("country", kOptional, kOmitIfAbsent),
          field<&TrackV2::artist_type>("artistType", kOptional, kOmitIfAbsent),
          field<&TrackV2::artist_gender>("artistGender", kOptional, kOmitIfAbsent),
          field<&TrackV2::source>("source", kRequired),
          field<&TrackV2::version>("version", kRequired),
          field<&TrackV2::system_modified_at>("systemModifiedAt", kOptional, kOmitIfAbsent),
          field<&TrackV2::is_virtual_track>("isVirtualTrack", kDefaulted),
          json::path_field<&TrackV2::source_file_path>("sourceFilePath", kOptional, kOmitIfAbsent),
          json::path_field<&TrackV2::cue_file_path>("cueFilePath", kOptional, kOmitIfAbsent),
          field<&TrackV2::track_index>("trackIndex", kOptional, kOmitIfAbsent),
          field<&TrackV2::start_time>("startTime", kOptional, kOmitIfAbsent),
          field<&TrackV2::end_time>("endTime", kOptional, kOmitIfAbsent),
          field<&TrackV2::has_lyric>("hasLyric", kDefaulted),
      });
  return r;
}

// The array form: values by position. A short array names the first missing position that has no
// default; a long one fails at its first extra value (text) or with its length (in-memory value).
class TrackArrayFrame final : public json::Frame {
 public:
  explicit TrackArrayFrame(void* target) : target_(target) {}

  bool next(json::ReadContext& ctx, json::Target& out) override {
    const auto& fields = track_record().fields();
    // index_ moves on as each position is handed out, so at the end it is the number of known
    // fields received.
    if (index_ < fields.size()) {
      const json::FieldDef& f = fields[index_++];
      out = json::Target{f.ops, f.member(target_)};
      return true;
    }
    // Text fails at once, where the position of the extra value is known. An in-memory array is
    // read on with an empty target, only to count the surplus for the message in end().
    if (ctx.from_text()) return ctx.fail_extra_element();
    ++extra_;
    out = json::Target{};
    return true;
  }

  bool end(json::ReadContext& ctx) override {
    const json::Record& record = track_record();
    const auto& fields = record.fields();
    // With 32 in-memory values, extra_ is 2 and the reported length is 30 + 2 = 32.
    if (extra_ > 0) {
      return ctx.fail("invalid length " + std::to_string(fields.size() + extra_) +
                      ", expected fewer elements in array");
    }
    for (std::size_t i = index_; i < fields.size(); ++i) {
      // Only kDefaulted excuses a missing position; kOptional does not, although the same key may
      // be absent from an object. An array of 8 values thus fails at position 8, duration, while
      // one of 29 lacks just hasLyric and passes.
      if (fields[i].presence != json::Presence::kDefaulted) {
        return ctx.fail("invalid length " + std::to_string(i) + ", expected " +
                        record.expected_array());
      }
    }
    return true;
  }

 private:
  void* target_;
  std::size_t index_ = 0;
  std::size_t extra_ = 0;
};

}  // namespace

void TrackV2::serialize(std::string& out) const { json::append_text(out, *this); }

nlohmann::json TrackV2::to_value() const { return json::to_value(*this); }

// Bypasses the codec, whose write keeps table order: here absPath comes first, where serialize()
// starts with id.
void TrackV2::serialize_value_form(std::string& out) const {
  json::TextWriter w(out, json::Layout::kCompact);
  track_record().write_by_key(w, this);
}

Result<TrackV2> TrackV2::deserialize(std::string_view text) {
  return json::read_text<TrackV2>(text);
}

}  // namespace vedided::library

namespace vedided::json {

using library::TrackV2;

std::string Codec<TrackV2>::expected() { return library::track_record().expected(); }

// A track is an object or an array, so any scalar, null included, is a type error.
bool Codec<TrackV2>::scalar(ReadContext& ctx, void*, const Scalar& v) {
  return ctx.fail_invalid_type(v, library::track_record().expected());
}

bool Codec<TrackV2>::begin_object(ReadContext& ctx, void* obj) {
  return library::track_record().begin_object(ctx, obj);
}

// The new frame keeps the track's address and fills it value by value as the reader asks for
// targets.
bool Codec<TrackV2>::begin_array(ReadContext& ctx, void* obj) {
  return ctx.push<library::TrackArrayFrame>(obj);
}

// Lets the reader handle a track without knowing its type; the order must match the members of
// ValueOps.
const ValueOps Codec<TrackV2>::ops{&Codec<TrackV2>::expected, &Codec<TrackV2>::scalar,
                                   &Codec<TrackV2>::begin_object, &Codec<TrackV2>::begin_array};

void Codec<TrackV2>::write(TextWriter& w, const TrackV2& v) {
  library::track_record().write(w, &v);
}

nlohmann::json Codec<TrackV2>::to_value(const TrackV2& v) {
  return library::track_record().to_value(&v);
}

}  // namespace vedided::json
