/*
 * Reads a tag's genre frames again from the file's bytes and pairs them in order with the frames
 * the tag library parsed. Each stored frame's values go through the library's own render and
 * parse, and must come out equal to its partner's. One mismatch discards the whole result, so a
 * caller never gets a partial list.
 */
#include "tags/internal/taglib/stored_genre.h"

#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/textidentificationframe.h>

#include <memory>

#include "tags/internal/items/id3v2_items.h"
#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/stream_image.h"
#include "tags/internal/walks/id3v2_place.h"

namespace vedided::tags::internal {
namespace {

using TagLib::ID3v2::TextIdentificationFrame;

TagLib::StringList string_list(const std::vector<std::string>& values) {
  TagLib::StringList out;
  for (const std::string& v : values) out.append(from_utf8(v));
  return out;
}

// `values` as the tag library reads a version 2.4 genre frame holding them, references and all.
TagLib::StringList values_as_read(const std::vector<std::string>& values) {
  TextIdentificationFrame frame(TagLib::ByteVector("TCON", 4), TagLib::String::UTF8);
  frame.setText(string_list(values));
  TagLib::ID3v2::Header header;
  header.setMajorVersion(4);
  // setText alone would keep the values as given; only parsing the rendered frame applies the
  // library's reading of genres.
  std::unique_ptr<TagLib::ID3v2::Frame> parsed(
      TagLib::ID3v2::FrameFactory::instance()->createFrame(frame.render(), &header));
  const auto* text = dynamic_cast<const TextIdentificationFrame*>(parsed.get());
  return text ? text->fieldList() : TagLib::StringList();
}

}  // namespace

std::optional<std::vector<std::vector<std::string>>> stored_genres(const OpenedTaglibFile& opened,
                                                                   const TagLib::ID3v2::Tag& tag) {
  const TagLib::ID3v2::FrameList& read = tag.frameList("TCON");
  std::vector<std::vector<std::string>> out;
  // No genre frames is an answer in itself: an empty list, not nullopt.
  if (read.isEmpty()) return out;
  if (!opened.file) return std::nullopt;
  TagLib::File& file = *opened.file;
  const long at = file.tell();
  Result<std::vector<id3v2::Tag>> stored = read_primary_id3v2(file_image(file), opened.type);
  // Reading through file_image moved the file's position; it is put back before the result is
  // checked, so a failed read restores it too.
  file.seek(at);
  if (!stored || stored->empty()) return std::nullopt;
  const id3v2::Tag& head = stored->front();
  auto was = read.begin();
  for (const id3v2::Frame& frame : head.frames) {
    if (id3v2_id_in_version_4(frame.id, head.header.version) != "TCON") continue;
    if (was == read.end()) return std::nullopt;
    // Advances once per stored genre frame, which keeps the two sequences in step.
    const auto* text = dynamic_cast<const TextIdentificationFrame*>(*was++);
    std::optional<std::vector<std::string>> values = id3v2_text_values(frame);
    if (text == nullptr || !values || values_as_read(*values) != text->fieldList()) {
      return std::nullopt;
    }
    out.push_back(std::move(*values));
  }
  // Frames left over fail as well: two parsed against one stored gives nothing.
  if (was != read.end()) return std::nullopt;
  return out;
}

}  // namespace vedided::tags::internal
