#include "tags/internal/items/items_kept.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/text.h"
#include "tags/internal/items/id3v2_items.h"
#include "tags/internal/items/mp4_items.h"
#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/walks/flac_blocks.h"
#include "tags/internal/walks/id3v2_place.h"
#include "tags/internal/walks/id3v2_reader.h"
#include "tags/internal/walks/image_bytes.h"

extern "C" {
#include <libavformat/avformat.h>
}

namespace vedided::tags::internal {
namespace {

Error items_lost() { return Error{std::string(kItemsWouldBeLost)}; }

using image_bytes::le32;
using image_bytes::read_part;

// --- the container as the decoder library opens it ---------------------------------------------

// The container's metadata keys (lower-case, as the decoder library names them for every tag
// type) that an edit of `key` may change.
std::vector<std::string_view> container_keys(ItemKey key) {
  switch (key) {
    case ItemKey::kTrackTitle:
      return {"title"};
    case ItemKey::kTrackSubtitle:
      return {"subtitle", "tit3"};
    case ItemKey::kContentGroup:
      return {"grouping", "tit1"};
    case ItemKey::kTrackArtist:
      return {"artist"};
    case ItemKey::kAlbumArtist:
      return {"album_artist", "albumartist", "album artist"};
    case ItemKey::kPerformer:
      return {"performer"};
    case ItemKey::kComposer:
      return {"composer"};
    case ItemKey::kWriter:
    case ItemKey::kLyricist:
      return {"text", "author", "lyricist", "writer"};
    case ItemKey::kOriginalArtist:
      return {"tope", "originalartist"};
    case ItemKey::kAlbumTitle:
      return {"album"};
    case ItemKey::kOriginalAlbumTitle:
      return {"toal", "originalalbum"};
    case ItemKey::kYear:
    case ItemKey::kRecordingDate:
      return {"date", "year", "tdrc", "tyer"};
    case ItemKey::kGenre:
      return {"genre"};
    case ItemKey::kTrackNumber:
      return {"track", "tracknumber"};
    case ItemKey::kComment:
      return {"comment", "description"};
  }
  return {};
}

bool names_container_key(const NamedItems& named, std::string_view lower_key) {
  for (ItemKey key : named.keys) {
    for (std::string_view k : container_keys(key)) {
      if (k == lower_key) return true;
    }
  }
  return false;
}

// The names the decoder library gives the version 2.4 frames it converts.
constexpr std::pair<std::string_view, std::string_view> kContainerNames[] = {
    {"TALB", "album"},      {"TCOM", "composer"},    {"TCON", "genre"},
    {"TCOP", "copyright"},  {"TENC", "encoded_by"},  {"TIT2", "title"},
    {"TLAN", "language"},   {"TPE1", "artist"},      {"TPE2", "album_artist"},
    {"TPE3", "performer"},  {"TPOS", "disc"},        {"TPUB", "publisher"},
    {"TRCK", "track"},      {"TSSE", "encoder"},     {"TCMP", "compilation"},
    {"TDRC", "date"},       {"TDRL", "date"},        {"TIT1", "grouping"},
    {"TSOA", "album-sort"}, {"TSOP", "artist-sort"}, {"TSOT", "title-sort"},
    {"TYER", "date"},
};

// The key of a frame that the decoder library shows under the id a version 2.2 tag holds it
// (the frames it does not convert), as it shows the frame's version 2.4 form.
std::string container_key(std::string raw_key) {
  if (raw_key.size() == 3) {
    const std::string id = id3v2_id_in_version_4(raw_key, 2);
    if (id != raw_key) {
      for (const auto& [frame, name] : kContainerNames) {
        if (frame == id) return std::string(name);
      }
      return text::to_lower(id);
    }
  }
  return text::to_lower(raw_key);
}

// `unshown`: keys whose value is not compared (the container's view shows one of several items
// there, which the items as stored compare).
void add_metadata(const AVDictionary* metadata, const std::string& prefix, const NamedItems& named,
                  const std::vector<std::string>& unshown, ItemList& out) {
  const AVDictionaryEntry* e = nullptr;
  while ((e = av_dict_get(metadata, "", e, AV_DICT_IGNORE_SUFFIX)) != nullptr) {
    std::string key = container_key(e->key);
    if (names_container_key(named, key)) continue;
    if (std::find(unshown.begin(), unshown.end(), key) != unshown.end()) continue;
    std::string value = e->value;
    // What the tag library writes as version 2.4 of what a version 2.3 tag held: the frames of
    // the original date and the people involved under their new ids, the date and time that
    // version 2.3 keeps apart joined by a "T" where the decoder library joins them by a space.
    if (key == "tyer") key = "date";  // a year the decoder library could not join with a date
    if (key == "tory") key = "tdor";
    if (key == "ipls") key = "tipl";
    if (key == "date") std::replace(value.begin(), value.end(), 'T', ' ');
    out.emplace_back(prefix + key, std::move(value));
  }
}

const char* metadata_value(const AVDictionary* metadata, const char* key) {
  const AVDictionaryEntry* e = av_dict_get(metadata, key, nullptr, 0);
  return e != nullptr ? e->value : "";
}

// The container's metadata (its own and its streams') and attached pictures, as the decoder
// library opens `image`, without the items `named` names; nothing when it cannot open it.
// `heads`, when given, hold `image` (the new file's when `is_new`) opened with the type's first
// demuxer, which is read instead of opening it again.
Result<std::optional<ItemList>> container_items(const ByteImage& image, FileType type,
                                                const NamedItems& named, SaveHeads* heads,
                                                bool is_new) {
  // An MPEG or ADTS file is read from its head view (save_heads.h).
  const bool viewed = type == FileType::kMpeg || type == FileType::kAac;
  std::optional<HeadView> view;
  std::optional<SaveHeads::Opened> typed_head;
  if (heads != nullptr) {
    typed_head = is_new ? heads->new_head() : heads->old_head();
    if (typed_head->read_error != 0) return errno_error(typed_head->read_error);
    if (typed_head->image == nullptr) return std::optional<ItemList>();
  } else if (viewed) {
    view = head_view(image);
    if (view->read_error != 0) return errno_error(view->read_error);
    if (!view->image) return std::optional<ItemList>();
  }
  const ByteImage& opened_image = typed_head ? *typed_head->image : view ? *view->image : image;
  // The demuxer of the file's type (its first), else the one its content names: probing for it
  // reads much further into a file whose head tag holds a large picture.
  std::optional<PacketReader> typed;
  PacketReader* demuxer = typed_head ? typed_head->reader : &typed.emplace(opened_image);
  int opened = typed_head ? typed_head->result : demuxer->open(type_demuxers(type)[0]);
  if (demuxer->read_error() != 0) return errno_error(demuxer->read_error());
  std::optional<PacketReader> probed;
  if (opened < 0) {
    demuxer = &probed.emplace(opened_image);
    opened = demuxer->open(nullptr);
    if (demuxer->read_error() != 0) return errno_error(demuxer->read_error());
  }
  if (opened < 0) return std::optional<ItemList>();
  Result<std::vector<std::string>> unshown = mp4_keys_of_several_items(image, type);
  if (!unshown) return std::move(unshown).take_error();
  const AVFormatContext* format = demuxer->context();
  ItemList out;
  add_metadata(format->metadata, "", named, *unshown, out);
  for (unsigned i = 0; i < format->nb_streams; ++i) {
    const AVStream* stream = format->streams[i];
    const bool attached = (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) != 0;
    if (!attached && stream->codecpar->codec_type != AVMEDIA_TYPE_ATTACHMENT) {
      add_metadata(stream->metadata, "stream " + std::to_string(i) + ":", named, {}, out);
      continue;
    }
    // A picture, or an APE tag's binary item that is no known image: its kind (the picture type;
    // the item's name; nothing for an MP4 cover, each a front cover), description and bytes.
    std::string kind = metadata_value(stream->metadata, "comment");
    if (!attached) {
      const AVDictionaryEntry* first =
          av_dict_get(stream->metadata, "", nullptr, AV_DICT_IGNORE_SUFFIX);
      if (first != nullptr) kind = text::to_lower(first->key);
    }
    if (named.front_cover &&
        (kind.empty() || kind == "Cover (front)" || kind == "cover art (front)")) {
      continue;
    }
    const std::string_view bytes =
        attached
            ? std::string_view(reinterpret_cast<const char*>(stream->attached_pic.data),
                               static_cast<size_t>(std::max(stream->attached_pic.size, 0)))
            : std::string_view(reinterpret_cast<const char*>(stream->codecpar->extradata),
                               static_cast<size_t>(std::max(stream->codecpar->extradata_size, 0)));
    out.emplace_back("picture:" + kind + ":" + metadata_value(stream->metadata, "title"),
                     std::string(bytes));
  }
  return std::optional<ItemList>(std::move(out));
}

// --- an ID3v2 tag's frames as stored ------------------------------------------------------------

// The primary ID3v2 tag's items (with the tags stored right behind a head tag); nothing for a
// file of a type that keeps none.
Result<std::optional<ItemList>> raw_id3v2_items(const ByteImage& image, FileType type,
                                                const NamedItems& named) {
  Result<std::optional<Id3v2Place>> place = id3v2_place(image, type);
  if (!place) return std::move(place).take_error();
  if (!*place) return std::optional<ItemList>();
  Result<std::vector<id3v2::Tag>> tags = read_primary_id3v2(image, type);
  if (!tags) return std::move(tags).take_error();
  return std::optional<ItemList>(id3v2_items(*tags, named));
}

// --- a FLAC file's Vorbis comments as stored ------------------------------------------------

// The comments of the first Vorbis comment block, read by their own lengths (as the format's own
// decoder reads them), whatever size the block states; nothing when the file has none or the
// lengths run past its end.
Result<std::optional<ItemList>> flac_comments(const ByteImage& image, const NamedItems& named) {
  using Items = std::optional<ItemList>;
  Result<std::optional<FlacBlockWalk>> walk = FlacBlockWalk::of(image);
  if (!walk) return std::move(walk).take_error();
  if (!*walk) return Items();
  FlacBlock block;
  for (;;) {
    Result<bool> more = (*walk)->next(block);
    if (!more) return std::move(more).take_error();
    if (!*more) return block.last ? Items(ItemList()) : Items();
    if (block.kind != kFlacVorbisComment) continue;
    uint64_t pos = block.body();
    auto next_length = [&]() -> Result<std::optional<uint32_t>> {
      Result<std::string> n = read_part(image, pos, 4);
      if (!n) return std::move(n).take_error();
      if (n->size() < 4) return std::optional<uint32_t>();
      pos += 4;
      return std::optional<uint32_t>(le32(*n, 0));
    };
    Result<std::optional<uint32_t>> vendor = next_length();
    if (!vendor) return std::move(vendor).take_error();
    if (!*vendor || pos + **vendor > image.size) return Items();
    pos += **vendor;
    Result<std::optional<uint32_t>> count = next_length();
    if (!count) return std::move(count).take_error();
    if (!*count) return Items();
    ItemList out;
    for (uint32_t i = 0; i < **count; ++i) {
      Result<std::optional<uint32_t>> length = next_length();
      if (!length) return std::move(length).take_error();
      if (!*length || pos + **length > image.size) return Items();
      Result<std::string> entry = read_part(image, pos, **length);
      if (!entry) return std::move(entry).take_error();
      pos += **length;
      const size_t eq = entry->find('=');
      std::string key = upper_ascii(entry->substr(0, eq));
      bool is_named = false;
      for (ItemKey k : named.keys) {
        const char* field = xiph_written_field(k);
        is_named |= (field != nullptr && key == field) || (k == ItemKey::kYear && key == "YEAR");
      }
      // A comment with an empty value ("COMPOSER=") holds nothing; the tag library does not
      // write it back.
      if (is_named || (eq != std::string::npos && eq + 1 == entry->size())) continue;
      out.emplace_back(std::move(key), eq == std::string::npos ? "" : entry->substr(eq + 1));
    }
    return Items(std::move(out));
  }
}

// --- the comparison ---------------------------------------------------------------------------

// Both lists the same but for their order (or, where gains are allowed, every old item still in
// the new list); a view that has nothing of the old file says nothing.
bool same_items(std::optional<ItemList> before, std::optional<ItemList> after, bool gains_allowed) {
  if (!before) return true;
  if (!after) return before->empty();
  std::sort(before->begin(), before->end());
  std::sort(after->begin(), after->end());
  if (gains_allowed) {
    return std::includes(after->begin(), after->end(), before->begin(), before->end());
  }
  return *before == *after;
}

// One view of a file: its items, or nothing when the view has nothing of it. `is_new`: the new
// file rather than the old one.
using Reader = std::function<Result<std::optional<ItemList>>(const ByteImage&, bool is_new)>;

// A view and whether the new file may show more in it than the old one.
struct View {
  Reader read;
  bool gains_allowed = false;
};

Result<std::optional<ItemList>> flac_items(const ByteImage& image, FileType type,
                                           const NamedItems& named) {
  if (type != FileType::kFlac) return std::optional<ItemList>();
  return flac_comments(image, named);
}

// Each view in turn: the new file must show what the old one shows in it.
Status same_views(const ByteImage& before, const ByteImage& after,
                  std::initializer_list<View> views) {
  for (const View& view : views) {
    Result<std::optional<ItemList>> was = view.read(before, false);
    if (!was) return std::move(was).take_error();
    if (!*was) continue;
    Result<std::optional<ItemList>> now = view.read(after, true);
    if (!now) return std::move(now).take_error();
    if (!same_items(std::move(*was), std::move(*now), view.gains_allowed)) return items_lost();
  }
  return ok_status();
}

// The views of every file type, the container read from `heads` when given.
Status same_unnamed(const ByteImage& before, const ByteImage& after, FileType type,
                    const NamedItems& named, SaveHeads* heads) {
  return same_views(
      before, after,
      {{[&](const ByteImage& image, bool) { return raw_id3v2_items(image, type, named); }},
       {[&](const ByteImage& image, bool) { return flac_items(image, type, named); }},
       {[&](const ByteImage& image, bool) { return mp4_items_as_stored(image, type, named); }},
       // The decoder library leaves out what it cannot decode (a text without the byte-order mark
       // its encoding needs), which the new tag may hold decodable: only what it showed must stay.
       {[&](const ByteImage& image, bool is_new) {
          return container_items(image, type, named, heads, is_new);
        },
        /*gains_allowed=*/true}});
}

}  // namespace

NamedItems NamedItems::of(const TagEdit& edit) {
  NamedItems out;
  for (const TagEdit::Change& change : edit.changes()) out.keys.push_back(change.key);
  out.front_cover = edit.front_cover().has_value();
  return out;
}

Status same_unnamed_items(const ByteImage& before, const ByteImage& after, FileType type,
                          const NamedItems& named) {
  return same_unnamed(before, after, type, named, nullptr);
}

Status items_kept(SaveHeads& heads, const NamedItems& named) {
  return same_unnamed(heads.before(), heads.after(), heads.type(), named, &heads);
}

Status items_kept(const EditStream& stream, FileType type, const NamedItems& named) {
  SaveHeads heads(stream, type);
  return items_kept(heads, named);
}

}  // namespace vedided::tags::internal
