/*
 * Reads and writes answer records through tables that tie JSON keys to members. A reader is a set
 * of callbacks for scalars, objects and arrays; a container callback pushes a frame, whose next
 * names the callbacks and the destination for the following value. Tag maps go through three
 * levels, the map, one group's list and one element, and containers that do not fit in a list are
 * read by a drop frame and leave no trace. Where a record has both deserialize and serialize, they
 * share one table, so a changed key affects both directions.
 */
#include "ai/reply_records.h"

#include <utility>

#include "ai/song_id_text.h"
#include "common/json/json.h"

namespace vedided::ai {

namespace {

using json::ReadContext;
using json::Scalar;
using json::Target;
using json::ValueOps;

constexpr std::string_view kTagMapExpected = "a map with string or array values";
constexpr std::string_view kBadId = "id must be number or string";

std::string tag_map_expected() { return std::string(kTagMapExpected); }
std::string any_expected() { return "any valid JSON value"; }
std::string id_expected() { return "a number or a string"; }

// A container read to its end and dropped. Unlike a skipped member it counts towards the depth
// limit, since the value is read as part of a field.
class DropFrame final : public json::Frame {
 public:
  // bad_id is set on the outermost frame of a rejected song id alone. Frames nested in it are
  // pushed without it, so the error is raised once, when the outer container closes.
  explicit DropFrame(bool bad_id = false) : bad_id_(bad_id) {}
  bool key(ReadContext&, std::string_view) override { return true; }
  bool next(ReadContext&, Target& out) override;
  bool end(ReadContext& ctx) override {
    return bad_id_ ? ctx.fail_after(std::string(kBadId)) : true;
  }

 private:
  bool bad_id_;
};

bool drop_scalar(ReadContext&, void*, const Scalar&) { return true; }
bool drop_object(ReadContext& ctx, void*) { return ctx.push<DropFrame>(); }
bool drop_array(ReadContext& ctx, void*) { return ctx.push<DropFrame>(); }
constexpr ValueOps kDropOps{&any_expected, &drop_scalar, &drop_object, &drop_array};

// Defined out of class because kDropOps refers to functions that push a DropFrame, while this
// method refers to kDropOps. The destination can be null as the drop callbacks ignore it.
bool DropFrame::next(ReadContext&, Target& out) {
  out = Target{&kDropOps, nullptr};
  return true;
}

using TagList = std::vector<std::string>;

// A string joins the tag list; any other scalar is left out.
bool keep_string(ReadContext&, void* obj, const Scalar& v) {
  // For ["rock", 7, ["live"]] the list ends as ["rock"]: 7 fails this test and the inner array
  // goes to drop_array.
  if (v.kind == Scalar::Kind::kString) static_cast<TagList*>(obj)->emplace_back(v.text);
  return true;
}
// An element of a tag list: strings are kept, every other value is read and left out.
constexpr ValueOps kTagElementOps{&any_expected, &keep_string, &drop_object, &drop_array};

class TagArrayFrame final : public json::Frame {
 public:
  explicit TagArrayFrame(TagList* list) : list_(list) {}
  bool next(ReadContext&, Target& out) override {
    out = Target{&kTagElementOps, list_};
    return true;
  }
  bool end(ReadContext&) override { return true; }

 private:
  TagList* list_;
};

// A member of a tag map: a string is a list of one, an array its strings, anything else empty.
bool list_array(ReadContext& ctx, void* obj) {
  return ctx.push<TagArrayFrame>(static_cast<TagList*>(obj));
}
// A string goes straight into the group's own list, so "rock" and ["rock"] give the same result.
// Other scalars and objects leave the list empty, as key made it.
constexpr ValueOps kTagListOps{&any_expected, &keep_string, &drop_object, &list_array};

class TagMapFrame final : public json::Frame {
 public:
  explicit TagMapFrame(TagMap* map) : map_(map) {}
  bool key(ReadContext&, std::string_view key) override {
    // A group named twice keeps its later list.
    pending_ = &map_->insert_or_assign(std::string(key), TagList{}).first->second;
    return true;
  }
  bool next(ReadContext&, Target& out) override {
    out = Target{&kTagListOps, pending_};
    return true;
  }
  bool end(ReadContext&) override { return true; }

 private:
  TagMap* map_;
  // The list of the group named last, set by key before next uses it. The pointer stays valid
  // while other groups are added, since std::map does not move its nodes.
  TagList* pending_ = nullptr;
};

bool map_scalar(ReadContext& ctx, void*, const Scalar& v) {
  return ctx.fail_invalid_type(v, kTagMapExpected);
}
bool map_object(ReadContext& ctx, void* obj) {
  auto* map = static_cast<TagMap*>(obj);
  // Drops what the map held before, so that the result has only the groups of this object.
  map->clear();
  return ctx.push<TagMapFrame>(map);
}
bool map_array(ReadContext& ctx, void*) {
  return ctx.fail_invalid_container(false, kTagMapExpected);
}

bool id_scalar(ReadContext& ctx, void* obj, const Scalar& v) {
  auto& id = *static_cast<std::string*>(obj);
  switch (v.kind) {
    case Scalar::Kind::kString:
      id.assign(v.text.data(), v.text.size());
      return true;
    case Scalar::Kind::kUint:
      id = song_id_text(v.uint);
      return true;
    case Scalar::Kind::kInt:
      id = song_id_text(v.sint);
      return true;
    case Scalar::Kind::kDouble:
      id = song_id_text(v.real);
      return true;
    default:
      return ctx.fail(std::string(kBadId));
  }
}
// Serves both objects and arrays. The container is read to its end before the id is refused, so
// malformed content inside it is reported first.
bool id_container(ReadContext& ctx, void*) { return ctx.push<DropFrame>(/*bad_id=*/true); }

// Swaps the reader of a field whose member type alone would not select the wanted one.
json::FieldDef with_ops(json::FieldDef f, const ValueOps* ops) {
  f.ops = ops;
  return f;
}

}  // namespace

// The extern declarations in the header give these constants external linkage; a const at
// namespace scope would otherwise stay local to this file.
const ValueOps kTagMapOps{&tag_map_expected, &map_scalar, &map_object, &map_array};
const ValueOps kSongIdOps{&id_expected, &id_scalar, &id_container, &id_container};

// Only tags gets a special reader here; id keeps the one its string type selects, unlike in
// AISongOutputSimple.
const json::Record& AISongOutputFromWorker::json_record() {
  using S = AISongOutputFromWorker;
  static const json::Record r("AISongOutputFromWorker",
                              {json::field<&S::id>("id"), json::field<&S::file_path>("filePath"),
                               with_ops(json::field<&S::tags>("tags"), &kTagMapOps)});
  return r;
}

const json::Record& AIResponseFromWorker::json_record() {
  static const json::Record r("AIResponseFromWorker",
                              {json::field<&AIResponseFromWorker::songs>("songs")});
  return r;
}

const json::Record& AISongOutputSimple::json_record() {
  using S = AISongOutputSimple;
  static const json::Record r("AISongOutputSimple",
                              {with_ops(json::field<&S::id>("id"), &kSongIdOps),
                               with_ops(json::field<&S::tags>("tags"), &kTagMapOps)});
  return r;
}

const json::Record& AIResponseSimple::json_record() {
  static const json::Record r("AIResponseSimple", {json::field<&AIResponseSimple::songs>("songs")});
  return r;
}

const json::Record& AITranslateLyricResponse::json_record() {
  static const json::Record r(
      "AITranslateLyricResponse",
      {json::field<&AITranslateLyricResponse::translated_text>("translated_text")});
  return r;
}

Result<AISongOutputFromWorker> AISongOutputFromWorker::deserialize(std::string_view text) {
  return json::read_text<AISongOutputFromWorker>(text);
}
Result<AIResponseFromWorker> AIResponseFromWorker::deserialize(std::string_view text) {
  return json::read_text<AIResponseFromWorker>(text);
}
Result<AISongOutputSimple> AISongOutputSimple::deserialize(std::string_view text) {
  return json::read_text<AISongOutputSimple>(text);
}
Result<AIResponseSimple> AIResponseSimple::deserialize(std::string_view text) {
  return json::read_text<AIResponseSimple>(text);
}
Result<AITranslateLyricResponse> AITranslateLyricResponse::deserialize(std::string_view text) {
  return json::read_text<AITranslateLyricResponse>(text);
}

std::string AISongOutputFromWorker::serialize() const { return json::write_text(*this); }
std::string AIResponseFromWorker::serialize() const { return json::write_text(*this); }
std::string AITranslateLyricResponse::serialize() const { return json::write_text(*this); }

}  // namespace vedided::ai
