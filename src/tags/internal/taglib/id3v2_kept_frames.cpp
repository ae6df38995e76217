#include "tags/internal/taglib/id3v2_kept_frames.h"

#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unknownframe.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tags/internal/items/id3v2_items.h"
#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/walks/id3v2_place.h"
#include "tags/internal/walks/id3v2_reader.h"

namespace vedided::tags::internal {
namespace {

// The first stored frame that the tag library holds under `id` (a version 2.4 id).
const id3v2::Frame* stored_frame(const id3v2::Tag& tag, std::string_view id) {
  for (const id3v2::Frame& f : tag.frames) {
    if (id3v2_id_in_version_4(f.id, tag.header.version) == id) return &f;
  }
  return nullptr;
}

std::vector<std::string> texts_of(const TagLib::ID3v2::FrameList& frames) {
  std::vector<std::string> out;
  for (const TagLib::ID3v2::Frame* f : frames) {
    if (const auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(f)) {
      for (const TagLib::String& s : text->fieldList()) out.push_back(utf8(s));
    }
  }
  return out;
}

// The genre as stored, wherever the tag library read it otherwise: every reader then reads the
// saved tag's genre as it read the stored one ("(17)" and "(RX)" of version 2.3 included, which
// the tag library reads as "17" and "RX").
void keep_genre(const id3v2::Tag& stored, TagLib::ID3v2::Tag& tag) {
  const id3v2::Frame* frame = stored_frame(stored, "TCON");
  if (frame == nullptr) return;
  const std::optional<std::vector<std::string>> values = id3v2_text_values(*frame);
  if (!values || values->empty()) return;
  if (*values == texts_of(tag.frameList("TCON"))) return;
  TagLib::StringList list;
  for (const std::string& v : *values) list.append(from_utf8(v));
  // Into the frame the tag library read, which it writes in the encoding it was stored in: the
  // saved frame's bytes are the stored ones.
  TagLib::ID3v2::TextIdentificationFrame* kept = nullptr;
  TagLib::ID3v2::FrameList others;
  for (TagLib::ID3v2::Frame* f : tag.frameList("TCON")) {
    auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(f);
    if (kept == nullptr && text != nullptr) {
      kept = text;
    } else {
      others.append(f);
    }
  }
  for (TagLib::ID3v2::Frame* f : others) tag.removeFrame(f);
  if (kept != nullptr) {
    kept->setText(list);
    return;
  }
  auto genre =
      std::make_unique<TagLib::ID3v2::TextIdentificationFrame>("TCON", TagLib::String::UTF8);
  genre->setText(list);
  tag.addFrame(genre.release());
}

// The feed URLs as stored, byte for byte: their content is the same in every version.
void keep_feed(const id3v2::Tag& stored, TagLib::ID3v2::Tag& tag) {
  std::vector<const id3v2::Frame*> feeds;
  for (const id3v2::Frame& f : stored.frames) {
    if (!f.opaque && id3v2_id_in_version_4(f.id, stored.header.version) == "WFED") {
      feeds.push_back(&f);
    }
  }
  if (feeds.empty()) return;
  tag.removeFrames("WFED");
  for (const id3v2::Frame* f : feeds) {
    const uint32_t size = static_cast<uint32_t>(f->data.size());
    std::string whole = "WFED";
    for (int shift : {21, 14, 7, 0}) whole += static_cast<char>((size >> shift) & 0x7f);
    whole += std::string(2, '\0') + f->data;
    tag.addFrame(new TagLib::ID3v2::UnknownFrame(
        TagLib::ByteVector(whole.data(), static_cast<unsigned int>(whole.size()))));
  }
}

}  // namespace

Status keep_misread_frames(FileType type, const EditStream& stream, TagLib::Tag* primary,
                           const NamedItems& named) {
  auto* tag = dynamic_cast<TagLib::ID3v2::Tag*>(primary);
  if (tag == nullptr) return ok_status();
  const ByteImage image{stream.original_size(), [&](char* out, size_t length, uint64_t offset) {
                          return stream.read_original(out, length, offset);
                        }};
  Result<std::vector<id3v2::Tag>> stored = read_primary_id3v2(image, type);
  if (!stored) return std::move(stored).take_error();
  if (stored->empty()) return ok_status();
  const bool genre_named =
      std::find(named.keys.begin(), named.keys.end(), ItemKey::kGenre) != named.keys.end();
  if (!genre_named) keep_genre(stored->front(), *tag);
  keep_feed(stored->front(), *tag);
  return ok_status();
}

}  // namespace vedided::tags::internal
