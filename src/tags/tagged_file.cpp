#include "tags/tagged_file.h"

#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/audioproperties.h>
#include <taglib/commentsframe.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4tag.h>
#include <taglib/textidentificationframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/urllinkframe.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <cstdlib>

#include "tags/taglib_open.h"

namespace vedided::tags {
namespace {

using internal::FoundTag;
using internal::OpenedTaglibFile;

constexpr size_t kKeyCount = static_cast<size_t>(ItemKey::kComment) + 1;
using KeyTable = std::array<const char*, kKeyCount>;  // nullptr: the format has no such field

// Field names per format, in ItemKey order. ID3v2 TEXT serves as both writer and lyricist.
constexpr KeyTable kId3v2Frames{"TIT2",  "TIT3", "TIT1", "TPE1", "TPE2", nullptr,
                                "TCOM",  "TEXT", "TEXT", "TOPE", "TALB", "TOAL",
                                nullptr, "TDRC", "TCON", "TRCK", "COMM"};
constexpr KeyTable kXiphFields{"TITLE",       "SUBTITLE", "GROUPING", "ARTIST",   "ALBUMARTIST",
                               "PERFORMER",   "COMPOSER", "AUTHOR",   "LYRICIST", nullptr,
                               "ALBUM",       nullptr,    "YEAR",     "DATE",     "GENRE",
                               "TRACKNUMBER", "COMMENT"};
constexpr KeyTable kMp4Atoms{"\251nam",
                             "----:com.apple.iTunes:SUBTITLE",
                             "\251grp",
                             "\251ART",
                             "aART",
                             nullptr,
                             "\251wrt",
                             nullptr,
                             "----:com.apple.iTunes:LYRICIST",
                             nullptr,
                             "\251alb",
                             nullptr,
                             nullptr,
                             "\251day",
                             "\251gen",
                             "trkn",
                             "\251cmt"};
constexpr KeyTable kApeItems{"TITLE",     "SUBTITLE", "GROUPING", "ARTIST",   "ALBUM ARTIST",
                             "PERFORMER", "COMPOSER", "WRITER",   "LYRICIST", nullptr,
                             "ALBUM",     nullptr,    "YEAR",     nullptr,    "GENRE",
                             "TRACK",     "COMMENT"};
constexpr KeyTable kInfoChunks{"INAM",  nullptr, nullptr, "IART",  nullptr, nullptr,
                               nullptr, nullptr, nullptr, nullptr, "IPRD",  nullptr,
                               nullptr, "ICRD",  "IGNR",  "IPRT",  "ICMT"};

constexpr std::array<std::string_view, kKeyCount> kKeyNames{
    "TrackTitle",  "TrackSubtitle",  "ContentGroup", "TrackArtist",
    "AlbumArtist", "Performer",      "Composer",     "Writer",
    "Lyricist",    "OriginalArtist", "AlbumTitle",   "OriginalAlbumTitle",
    "Year",        "RecordingDate",  "Genre",        "TrackNumber",
    "Comment"};

size_t index_of(ItemKey key) { return static_cast<size_t>(key); }

std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }

std::string join(const TagLib::StringList& values) {
  std::string out;
  for (auto it = values.begin(); it != values.end(); ++it) {
    if (it != values.begin()) out += " / ";
    out += utf8(*it);
  }
  return out;
}

// "3/12" -> "3": the track-number key carries the number alone.
std::string number_part(std::string text) {
  size_t slash = text.find('/');
  if (slash != std::string::npos) text.resize(slash);
  return text;
}

// The generic key whose field name in `table` is `raw`, or the raw key itself.
std::string listed_key(const KeyTable& table, std::string_view raw_upper, std::string raw) {
  for (size_t i = 0; i < kKeyCount; ++i) {
    // ID3v2 TEXT appears twice; the later name (lyricist) is the frame's meaning in ID3v2.4.
    size_t j = kKeyCount - 1 - i;
    if (table[j] && raw_upper == table[j]) return std::string(kKeyNames[j]);
  }
  return raw;
}

std::string upper_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// ID3v2 genre values may be numeric ID3v1 references ("17" after TagLib's "(17)" handling).
std::string genre_text(const TagLib::String& value) {
  bool numeric = !value.isEmpty();
  for (auto c : value) numeric = numeric && c >= '0' && c <= '9';
  if (numeric) {
    TagLib::String name = TagLib::ID3v1::genre(value.toInt());
    if (!name.isEmpty()) return utf8(name);
  }
  return utf8(value);
}

class Id3v2Fields final : public TagFields {
 public:
  explicit Id3v2Fields(const TagLib::ID3v2::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kId3v2; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* id = kId3v2Frames[index_of(key)];
    if (!id) return std::nullopt;
    const auto& map = tag_->frameListMap();
    auto it = map.find(TagLib::ByteVector(id, 4));
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    if (key == ItemKey::kComment) {
      for (const auto* frame : it->second) {
        if (auto* c = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame)) {
          return utf8(c->text());
        }
      }
      return std::nullopt;
    }
    std::optional<std::string> out;
    for (const auto* frame : it->second) {
      auto* t = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame);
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

 private:
  const TagLib::ID3v2::Tag* tag_;
};

class XiphFields final : public TagFields {
 public:
  explicit XiphFields(const TagLib::Ogg::XiphComment* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kXiphComment; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* name = kXiphFields[index_of(key)];
    if (!name) return std::nullopt;
    const auto& map = tag_->fieldListMap();
    auto it = map.find(TagLib::String(name));
    if (it == map.end() || it->second.isEmpty()) return std::nullopt;
    std::string out = join(it->second);
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::Ogg::XiphComment* tag_;
};

class Mp4Fields final : public TagFields {
 public:
  explicit Mp4Fields(const TagLib::MP4::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kMp4; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* name = kMp4Atoms[index_of(key)];
    if (!name) return std::nullopt;
    const auto& map = tag_->itemMap();
    auto it = map.find(TagLib::String(name, TagLib::String::Latin1));
    if (key == ItemKey::kTrackNumber) {
      if (it == map.end()) return std::nullopt;
      int number = it->second.toIntPair().first;
      if (number <= 0) return std::nullopt;
      return std::to_string(number);
    }
    if (key == ItemKey::kGenre && it == map.end()) {
      // Older files carry the genre as an ID3v1 number (one-based) in "gnre".
      auto g = map.find(TagLib::String("gnre"));
      if (g == map.end()) return std::nullopt;
      TagLib::String genre = TagLib::ID3v1::genre(g->second.toInt() - 1);
      if (genre.isEmpty()) return std::nullopt;
      return utf8(genre);
    }
    if (it == map.end()) return std::nullopt;
    TagLib::StringList values = it->second.toStringList();
    if (values.isEmpty()) return std::nullopt;
    return join(values);
  }

 private:
  const TagLib::MP4::Tag* tag_;
};

class ApeFields final : public TagFields {
 public:
  explicit ApeFields(const TagLib::APE::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kApe; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* name = kApeItems[index_of(key)];
    if (!name) return std::nullopt;
    const auto& map = tag_->itemListMap();
    auto it = map.find(TagLib::String(name));
    if (it == map.end() || it->second.type() != TagLib::APE::Item::Text) return std::nullopt;
    TagLib::StringList values = it->second.values();
    if (values.isEmpty()) return std::nullopt;
    std::string out = join(values);
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::APE::Tag* tag_;
};

class InfoFields final : public TagFields {
 public:
  explicit InfoFields(const TagLib::RIFF::Info::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kRiffInfo; }
  std::optional<std::string> text(ItemKey key) const override {
    const char* id = kInfoChunks[index_of(key)];
    if (!id) return std::nullopt;
    TagLib::String value = tag_->fieldText(TagLib::ByteVector(id, 4));
    if (value.isEmpty()) return std::nullopt;
    std::string out = utf8(value);
    if (key == ItemKey::kTrackNumber) return number_part(std::move(out));
    return out;
  }

 private:
  const TagLib::RIFF::Info::Tag* tag_;
};

class Id3v1Fields final : public TagFields {
 public:
  explicit Id3v1Fields(const TagLib::ID3v1::Tag* tag) : tag_(tag) {}
  TagType type() const override { return TagType::kId3v1; }
  std::optional<std::string> text(ItemKey key) const override {
    TagLib::String value;
    switch (key) {
      case ItemKey::kTrackTitle:
        value = tag_->title();
        break;
      case ItemKey::kTrackArtist:
        value = tag_->artist();
        break;
      case ItemKey::kAlbumTitle:
        value = tag_->album();
        break;
      case ItemKey::kYear:
        if (tag_->year() == 0) return std::nullopt;
        return std::to_string(tag_->year());
      case ItemKey::kGenre:
        value = tag_->genre();
        break;
      case ItemKey::kComment:
        value = tag_->comment();
        break;
      case ItemKey::kTrackNumber:
        if (tag_->track() == 0) return std::nullopt;
        return std::to_string(tag_->track());
      default:
        return std::nullopt;
    }
    if (value.isEmpty()) return std::nullopt;
    return utf8(value);
  }

 private:
  const TagLib::ID3v1::Tag* tag_;
};

std::unique_ptr<TagFields> make_fields(const FoundTag& found) {
  if (!found.tag) return nullptr;
  switch (found.type) {
    case TagType::kId3v2:
      return std::make_unique<Id3v2Fields>(static_cast<TagLib::ID3v2::Tag*>(found.tag));
    case TagType::kXiphComment:
      return std::make_unique<XiphFields>(static_cast<TagLib::Ogg::XiphComment*>(found.tag));
    case TagType::kMp4:
      return std::make_unique<Mp4Fields>(static_cast<TagLib::MP4::Tag*>(found.tag));
    case TagType::kApe:
      return std::make_unique<ApeFields>(static_cast<TagLib::APE::Tag*>(found.tag));
    case TagType::kRiffInfo:
      return std::make_unique<InfoFields>(static_cast<TagLib::RIFF::Info::Tag*>(found.tag));
    case TagType::kId3v1:
      return std::make_unique<Id3v1Fields>(static_cast<TagLib::ID3v1::Tag*>(found.tag));
  }
  return nullptr;
}

std::string bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

void list_id3v2(const TagLib::ID3v2::Tag* tag, std::vector<TagItem>& out) {
  for (const auto* frame : tag->frameList()) {
    std::string id = bytes(frame->frameID());
    if (auto* user = dynamic_cast<const TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      TagLib::StringList fields = user->fieldList();
      if (!fields.isEmpty()) fields.erase(fields.begin());  // the description
      out.push_back({utf8(user->description()), true, join(fields)});
    } else if (auto* text = dynamic_cast<const TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
      out.push_back({listed_key(kId3v2Frames, id, id), true, join(text->fieldList())});
    } else if (auto* comment = dynamic_cast<const TagLib::ID3v2::CommentsFrame*>(frame)) {
      out.push_back(
          {std::string(kKeyNames[index_of(ItemKey::kComment)]), true, utf8(comment->text())});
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

void list_xiph(const TagLib::Ogg::XiphComment* tag, std::vector<TagItem>& out) {
  for (const auto& [name, values] : tag->fieldListMap()) {
    std::string raw = utf8(name);
    std::string key = listed_key(kXiphFields, upper_ascii(raw), raw);
    for (const auto& v : values) out.push_back({key, true, utf8(v)});
  }
}

void list_mp4(const TagLib::MP4::Tag* tag, std::vector<TagItem>& out) {
  for (const auto& [name, item] : tag->itemMap()) {
    std::string raw = utf8(name);
    std::string latin1 = name.to8Bit(false);
    std::string key = listed_key(kMp4Atoms, latin1, raw);
    if (latin1 == "trkn" || latin1 == "disk") {
      auto pair = item.toIntPair();
      out.push_back({key, true, std::to_string(pair.first) + "/" + std::to_string(pair.second)});
    } else if (!item.toStringList().isEmpty()) {
      for (const auto& v : item.toStringList()) out.push_back({key, true, utf8(v)});
    } else if (!item.toCoverArtList().isEmpty()) {
      for (const auto& art : item.toCoverArtList()) out.push_back({key, false, bytes(art.data())});
    } else if (!item.toByteVectorList().isEmpty()) {
      for (const auto& v : item.toByteVectorList()) out.push_back({key, false, bytes(v)});
    } else {
      out.push_back({key, true, std::to_string(item.toInt())});
    }
  }
}

void list_ape(const TagLib::APE::Tag* tag, std::vector<TagItem>& out) {
  for (const auto& [upper, item] : tag->itemListMap()) {
    std::string raw = utf8(item.key());
    std::string key = listed_key(kApeItems, utf8(upper), raw);
    if (item.type() == TagLib::APE::Item::Text) {
      for (const auto& v : item.values()) out.push_back({key, true, utf8(v)});
    } else {
      out.push_back({key, false, bytes(item.binaryData())});
    }
  }
}

void list_info(const TagLib::RIFF::Info::Tag* tag, std::vector<TagItem>& out) {
  for (const auto& [id, value] : tag->fieldListMap()) {
    std::string raw = bytes(id);
    out.push_back({listed_key(kInfoChunks, raw, raw), true, utf8(value)});
  }
}

void list_id3v1(const TagLib::ID3v1::Tag* tag, std::vector<TagItem>& out) {
  Id3v1Fields fields(tag);
  for (ItemKey key : {ItemKey::kTrackTitle, ItemKey::kTrackArtist, ItemKey::kAlbumTitle,
                      ItemKey::kYear, ItemKey::kComment, ItemKey::kGenre, ItemKey::kTrackNumber}) {
    if (auto v = fields.text(key)) out.push_back({std::string(kKeyNames[index_of(key)]), true, *v});
  }
}

}  // namespace

std::string_view item_key_name(ItemKey key) { return kKeyNames[index_of(key)]; }

std::optional<std::string> TagContents::text(ItemKey key) const {
  std::string_view name = item_key_name(key);
  for (const auto& item : items) {
    if (item.is_text && item.key == name) {
      return key == ItemKey::kTrackNumber ? number_part(item.value) : item.value;
    }
  }
  return std::nullopt;
}

struct TaggedFile::Impl {
  OpenedTaglibFile opened;
  std::unique_ptr<TagFields> primary;
};

TaggedFile::TaggedFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TaggedFile::TaggedFile(TaggedFile&&) noexcept = default;
TaggedFile& TaggedFile::operator=(TaggedFile&&) noexcept = default;
TaggedFile::~TaggedFile() = default;

Result<TaggedFile> TaggedFile::open(const std::filesystem::path& path, OpenOptions options) {
  std::optional<FileType> type = file_type_of(path);
  if (!type) return make_error("unsupported file extension");
  auto opened =
      internal::open_taglib_file(*type, path, options.read_audio_properties, /*writable=*/false);
  if (!opened.ok()) return std::move(opened).take_error();
  auto impl = std::make_unique<Impl>();
  impl->opened = std::move(opened).value();
  impl->primary = make_fields(internal::primary_taglib_tag(impl->opened));
  return TaggedFile(std::move(impl));
}

FileType TaggedFile::file_type() const { return impl_->opened.type; }

const TagFields* TaggedFile::primary_tag() const { return impl_->primary.get(); }

std::vector<TagContents> TaggedFile::tags() const {
  std::vector<TagContents> out;
  for (const FoundTag& found : internal::present_taglib_tags(impl_->opened)) {
    TagContents contents;
    contents.tag_type = found.type;
    switch (found.type) {
      case TagType::kId3v2:
        list_id3v2(static_cast<TagLib::ID3v2::Tag*>(found.tag), contents.items);
        break;
      case TagType::kXiphComment:
        list_xiph(static_cast<TagLib::Ogg::XiphComment*>(found.tag), contents.items);
        break;
      case TagType::kMp4:
        list_mp4(static_cast<TagLib::MP4::Tag*>(found.tag), contents.items);
        break;
      case TagType::kApe:
        list_ape(static_cast<TagLib::APE::Tag*>(found.tag), contents.items);
        break;
      case TagType::kRiffInfo:
        list_info(static_cast<TagLib::RIFF::Info::Tag*>(found.tag), contents.items);
        break;
      case TagType::kId3v1:
        list_id3v1(static_cast<TagLib::ID3v1::Tag*>(found.tag), contents.items);
        break;
    }
    out.push_back(std::move(contents));
  }
  return out;
}

std::optional<double> TaggedFile::duration_seconds() const {
  const TagLib::AudioProperties* props = impl_->opened.file->audioProperties();
  if (!props) return std::nullopt;
  int ms = props->lengthInMilliseconds();
  if (ms <= 0) return std::nullopt;
  return ms / 1000.0;
}

}  // namespace vedided::tags
