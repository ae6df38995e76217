// ID3v2: text frames by frame id, comments, user text, lyrics and links; written as UTF-8 text
// frames (the file is saved as ID3v2.4).
#include <taglib/attachedpictureframe.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2header.h>
#include <taglib/id3v2tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>

#include "common/text.h"
#include "tags/internal/taglib/item_keys.h"
#include "tags/internal/taglib/stored_genre.h"
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {
namespace {

using TagLib::ID3v2::CommentsFrame;
using TagLib::ID3v2::TextIdentificationFrame;

// ID3v2 has no year frame of its own: the year is the recording date (TDRC). TEXT serves as both
// writer and lyricist.
constexpr KeyTable kFrames{"TIT2", "TIT3", "TIT1", "TPE1",  "TPE2", nullptr, "TCOM", "TEXT", "TEXT",
                           "TOPE", "TALB", "TOAL", nullptr, "TDRC", "TCON",  "TRCK", "COMM"};

// Genre values may be numeric ID3v1 references ("17" after TagLib's "(17)" handling).
std::string genre_text(const TagLib::String& value) {
  bool numeric = !value.isEmpty();
  for (auto c : value) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) {
    TagLib::String name = TagLib::ID3v1::genre(value.toInt());
    if (!name.isEmpty()) return utf8(name);
  }
  return utf8(value);
}

bool blank(const std::optional<std::string>& text) {
  return !text || text::trim_white_space(*text).empty();
}

// The values of each frame, joined with " / " as text() joins them; nothing without a value.
std::optional<std::string> joined(const std::vector<std::vector<std::string>>& frames) {
  std::optional<std::string> out;
  for (const std::vector<std::string>& values : frames) {
    for (const std::string& v : values) out = out ? *out + " / " + v : v;
  }
  return out;
}

class Fields final : public TagFields {
 public:
  // `opened` (may be null) is the tag's file, read again for a genre shown as nothing.
  Fields(const TagLib::ID3v2::Tag* tag, const OpenedTaglibFile* opened)
      : tag_(tag), opened_(opened) {}
  TagType type() const override { return TagType::kId3v2; }
  std::optional<std::string> text(ItemKey key) const override {
    std::optional<std::string> out = parsed_text(key);
    // A genre the tag library's reading renders as nothing ("(Hip Hop)", "()") is shown as the
    // file stores it.
    if (key == ItemKey::kGenre && opened_ != nullptr && blank(out)) {
      if (auto stored = stored_genres(*opened_, *tag_)) {
        if (std::optional<std::string> text = joined(*stored); !blank(text)) return text;
      }
    }
    return out;
  }

 private:
  std::optional<std::string> parsed_text(ItemKey key) const {
    const char* id = kFrames[index_of(key)];
    if (!id) return std::nullopt;
    const auto& map = tag_->frameListMap();
    auto it = map.find(TagLib::ByteVector(id, 4));
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    if (key == ItemKey::kComment) {
      for (const auto* frame : it->second) {
        if (auto* c = dynamic_cast<const CommentsFrame*>(frame)) return utf8(c->text());
      }
      return std::nullopt;
    }
    std::optional<std::string> out;
    for (const auto* frame : it->second) {
      auto* t = dynamic_cast<const TextIdentificationFrame*>(frame);
      if (!t) continue;
      for (const auto& v : t->fieldList()) {
        std::string piece = key == ItemKey::kGenre ? genre_text(v) : utf8(v);
        if (out) {
          *out += " / ";
          *out += piece;
        } else {
          out = std::move(piece);
        }
      }
    }
    if (out && key == ItemKey::kTrackNumber) return number_part(std::move(*out));
    return out;
  }

  const TagLib::ID3v2::Tag* tag_;
  const OpenedTaglibFile* opened_;
};

std::unique_ptr<TagFields> fields(const TagLib::Tag* tag, const OpenedTaglibFile* opened) {
  return std::make_unique<Fields>(static_cast<const TagLib::ID3v2::Tag*>(tag), opened);
}

void list(const TagLib::Tag* t, std::vector<TagItem>& out) {
  const auto* tag = static_cast<const TagLib::ID3v2::Tag*>(t);
  for (const auto* frame : tag->frameList()) {
    std::string id = bytes(frame->frameID());
    if (auto* user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      TagLib::StringList fields = user->fieldList();
      if (!fields.isEmpty()) fields.erase(fields.begin());  // the description
      out.push_back({utf8(user->description()), true, join(fields)});
    } else if (auto* text = dynamic_cast<const TextIdentificationFrame*>(frame)) {
      out.push_back({listed_key(kFrames, id, id), true, join(text->fieldList())});
    } else if (auto* comment = dynamic_cast<const CommentsFrame*>(frame)) {
      out.push_back({std::string(item_key_name(ItemKey::kComment)), true, utf8(comment->text())});
    } else if (auto* lyrics =
                   dynamic_cast<const TagLib::ID3v2::UnsynchronizedLyricsFrame*>(frame)) {
      out.push_back({id, true, utf8(lyrics->text())});
    } else if (auto* url = dynamic_cast<const TagLib::ID3v2::UrlLinkFrame*>(frame)) {
      out.push_back({id, true, utf8(url->url())});
    } else {
      out.push_back({id, false, bytes(frame->render())});
    }
  }
}

// The comment item is the comment frame without a description; described ones (players' own
// data) are other items.
void apply_comment(TagLib::ID3v2::Tag* tag, const std::optional<std::string>& text) {
  TagLib::ID3v2::FrameList plain;
  for (auto* frame : tag->frameList("COMM")) {
    auto* c = dynamic_cast<CommentsFrame*>(frame);
    if (c && c->description().isEmpty()) plain.append(frame);
  }
  for (auto* frame : plain) tag->removeFrame(frame);
  if (!text) return;
  auto* c = new CommentsFrame(TagLib::String::UTF8);
  c->setLanguage("XXX");
  c->setText(from_utf8(*text));
  tag->addFrame(c);
}

void apply(TagLib::Tag* t, ItemKey key, const std::optional<std::string>& text) {
  auto* tag = static_cast<TagLib::ID3v2::Tag*>(t);
  if (key == ItemKey::kComment) return apply_comment(tag, text);
  const char* id = id3v2_written_frame(key);
  if (!id) return;
  const TagLib::ByteVector frame_id(id, 4);
  tag->removeFrames(frame_id);
  if (!text) return;
  auto* frame = new TextIdentificationFrame(frame_id, TagLib::String::UTF8);
  frame->setText(from_utf8(*text));
  tag->addFrame(frame);
}

using TagLib::ID3v2::AttachedPictureFrame;

// APIC frames, in the tag's frame order.
void pictures(TagLib::File*, TagLib::Tag* t, size_t limit, std::vector<Picture>& out) {
  auto* tag = static_cast<TagLib::ID3v2::Tag*>(t);
  for (auto* frame : tag->frameList("APIC")) {
    if (out.size() >= limit) return;
    auto* apic = dynamic_cast<AttachedPictureFrame*>(frame);
    if (!apic) continue;
    Picture p;
    p.type = static_cast<int>(apic->type());
    if (!apic->mimeType().isEmpty()) p.mime = utf8(apic->mimeType());
    if (!apic->description().isEmpty()) p.description = utf8(apic->description());
    p.data = bytes(apic->picture());
    out.push_back(std::move(p));
  }
}

void put_front_cover(TagLib::File*, TagLib::Tag* t, const Picture& cover) {
  auto* tag = static_cast<TagLib::ID3v2::Tag*>(t);
  TagLib::ID3v2::FrameList fronts;
  for (auto* frame : tag->frameList("APIC")) {
    auto* apic = dynamic_cast<AttachedPictureFrame*>(frame);
    if (apic && apic->type() == AttachedPictureFrame::FrontCover) fronts.append(frame);
  }
  for (auto* frame : fronts) tag->removeFrame(frame);
  auto* apic = new AttachedPictureFrame;
  apic->setTextEncoding(TagLib::String::UTF8);
  apic->setType(AttachedPictureFrame::FrontCover);
  if (cover.mime) apic->setMimeType(from_utf8(*cover.mime));
  if (cover.description) apic->setDescription(from_utf8(*cover.description));
  apic->setPicture(TagLib::ByteVector(cover.data.data(), static_cast<unsigned>(cover.data.size())));
  tag->addFrame(apic);
}

// A genre frame rendered and parsed again by the tag library's frame factory, which reads a
// genre that starts with "(" as ID3v1 references and refinements: "(17)" becomes the genre 17,
// "(Live) Rock" becomes " Rock", "()" nothing, and one it renders as nothing is read as stored,
// which is what the edit wrote. The other keys read back as they stand.
std::optional<std::string> read_as_saved(const TagLib::Tag* t, ItemKey key) {
  const auto* tag = static_cast<const TagLib::ID3v2::Tag*>(t);
  if (key != ItemKey::kGenre) return Fields(tag, nullptr).text(key);
  TagLib::ID3v2::Header header;
  header.setMajorVersion(4);
  TagLib::ID3v2::Tag reread;
  for (const auto* frame : tag->frameList("TCON")) {
    if (auto* parsed =
            TagLib::ID3v2::FrameFactory::instance()->createFrame(frame->render(), &header)) {
      reread.addFrame(parsed);
    }
  }
  std::optional<std::string> out = Fields(&reread, nullptr).text(key);
  if (!blank(out)) return out;
  std::vector<std::vector<std::string>> written;
  for (const auto* frame : tag->frameList("TCON")) {
    if (auto* text = dynamic_cast<const TextIdentificationFrame*>(frame)) {
      std::vector<std::string>& values = written.emplace_back();
      for (const TagLib::String& v : text->fieldList()) values.push_back(utf8(v));
    }
  }
  std::optional<std::string> as_written = joined(written);
  return blank(as_written) ? out : as_written;
}

}  // namespace

const char* id3v2_written_frame(ItemKey key) {
  return key == ItemKey::kYear ? "TDRC" : kFrames[index_of(key)];
}

const TagFormat kId3v2Format{TagType::kId3v2, fields,          list,         apply,
                             pictures,        put_front_cover, read_as_saved};

}  // namespace vedided::tags::internal
