// Internal to the tags module (TagLib types): what the facade needs of one tag type (ID3v2, Xiph
// comments, MP4 items, APE, RIFF INFO, ID3v1: items and pictures), one implementation per file
// beside this header. Every function works on a tag of its own type; one thread at a time per tag.
#pragma once

#include <taglib/tag.h>
#include <taglib/tfile.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tags/picture.h"
#include "tags/tagged_file.h"

namespace vedided::tags::internal {

struct OpenedTaglibFile;

struct TagFormat {
  TagType type;
  // Read access by generic key, valid while `tag` (and `opened`) live; `opened` is the file `tag`
  // was read from (null when it is not one read from a file), which an ID3v2 tag reads its genre
  // frames from as stored where the tag library's reading renders them as nothing.
  std::unique_ptr<TagFields> (*fields)(const TagLib::Tag* tag, const OpenedTaglibFile* opened);
  // Appends every item of `tag` in the tag's own order.
  void (*list)(const TagLib::Tag* tag, std::vector<TagItem>& out);
  // Replaces every item of `key` by one item holding `text`, or removes them all when `text` is
  // absent; a key the type cannot hold is left alone. Null for types that are never written.
  void (*apply)(TagLib::Tag* tag, ItemKey key, const std::optional<std::string>& text);
  // Appends up to `limit` pictures of `tag` in order; `file` is the tag's file (FLAC keeps its
  // pictures in blocks of the file beside the comment). Null for types without pictures.
  void (*pictures)(TagLib::File* file, TagLib::Tag* tag, size_t limit, std::vector<Picture>& out);
  // Removes every front cover, then appends `cover` after the pictures that remain.
  void (*put_front_cover)(TagLib::File* file, TagLib::Tag* tag, const Picture& cover);
  // What the reader will give for `key` once `tag`, as an edit left it in memory, is saved and
  // read again, where its reading changes what was written; null where it gives what `fields`
  // gives now.
  std::optional<std::string> (*read_as_saved)(const TagLib::Tag* tag, ItemKey key);
};

const TagFormat& tag_format(TagType type);

extern const TagFormat kId3v2Format;
extern const TagFormat kXiphFormat;
extern const TagFormat kMp4Format;
extern const TagFormat kApeFormat;
extern const TagFormat kRiffInfoFormat;
extern const TagFormat kId3v1Format;

}  // namespace vedided::tags::internal
