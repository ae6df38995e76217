// Audio files whose title and artist a test writes with the tag library in one of the forms that
// common taggers write: ID3v2.3 in Latin-1 or UTF-16, ID3v2.4 in UTF-8, FLAC's Vorbis comments,
// MP4 atoms, and the APE tag of a WavPack file. A Latin-1 frame stores each character of the text
// as one byte, so the Latin-1 reading of GBK bytes puts those bytes into the file.
#pragma once

#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>
#include <string>

#include "test_support/fixtures_dir.h"

namespace vedided::test_support {

enum class TagForm { kId3v23Latin1, kId3v23Utf16, kId3v24Utf8, kFlac, kM4a, kApe };

inline constexpr TagForm kTagForms[] = {TagForm::kId3v23Latin1, TagForm::kId3v23Utf16,
                                        TagForm::kId3v24Utf8,   TagForm::kFlac,
                                        TagForm::kM4a,          TagForm::kApe};

inline const char* tag_form_name(TagForm form) {
  switch (form) {
    case TagForm::kId3v23Latin1:
      return "id3v23_latin1";
    case TagForm::kId3v23Utf16:
      return "id3v23_utf16";
    case TagForm::kId3v24Utf8:
      return "id3v24_utf8";
    case TagForm::kFlac:
      return "flac";
    case TagForm::kM4a:
      return "m4a";
    case TagForm::kApe:
      return "ape";
  }
  return "";
}

inline const char* tag_form_extension(TagForm form) {
  switch (form) {
    case TagForm::kFlac:
      return ".flac";
    case TagForm::kM4a:
      return ".m4a";
    case TagForm::kApe:
      return ".wv";
    default:
      return ".mp3";
  }
}

namespace tag_forms_detail {

inline void set_frame(TagLib::ID3v2::Tag* tag, const char* id, const std::string& text,
                      TagLib::String::Type encoding) {
  auto* frame = new TagLib::ID3v2::TextIdentificationFrame(TagLib::ByteVector(id, 4), encoding);
  frame->setText(TagLib::String(text, TagLib::String::UTF8));
  tag->addFrame(frame);
}

}  // namespace tag_forms_detail

// Writes `path` (its extension is the form's) from an audio fixture holding only the given
// title and artist (UTF-8; for the Latin-1 form every character at most U+00FF). False when the
// tag library does not save.
inline bool write_tag_form(const std::filesystem::path& path, TagForm form,
                           const std::string& title, const std::string& artist) {
  const std::filesystem::path fixtures = std::filesystem::path(VEDIDED_FIXTURES_DIR) / "tags";
  const TagLib::String utf8_title(title, TagLib::String::UTF8);
  const TagLib::String utf8_artist(artist, TagLib::String::UTF8);
  switch (form) {
    case TagForm::kFlac: {
      std::filesystem::copy_file(fixtures / "no_tag.flac", path);
      TagLib::FLAC::File file(path.c_str());
      file.xiphComment(true)->addField("TITLE", utf8_title);
      file.xiphComment(true)->addField("ARTIST", utf8_artist);
      return file.save();
    }
    case TagForm::kM4a: {
      std::filesystem::copy_file(fixtures / "tagged.m4a", path);
      TagLib::MP4::File file(path.c_str());
      TagLib::MP4::Tag* tag = file.tag();
      TagLib::StringList keys;
      for (const auto& [key, item] : tag->itemMap()) keys.append(key);
      for (const auto& key : keys) tag->removeItem(key);
      tag->setTitle(utf8_title);
      tag->setArtist(utf8_artist);
      return file.save();
    }
    case TagForm::kApe: {
      std::filesystem::copy_file(fixtures / "tagged.wv", path);
      TagLib::WavPack::File file(path.c_str());
      file.strip();
      TagLib::APE::Tag* tag = file.APETag(true);
      tag->setTitle(utf8_title);
      tag->setArtist(utf8_artist);
      return file.save();
    }
    default: {
      std::filesystem::copy_file(fixtures / "tagged.mp3", path);
      TagLib::MPEG::File file(path.c_str());
      file.strip();
      TagLib::ID3v2::Tag* tag = file.ID3v2Tag(true);
      const auto encoding = form == TagForm::kId3v23Latin1  ? TagLib::String::Latin1
                            : form == TagForm::kId3v23Utf16 ? TagLib::String::UTF16
                                                            : TagLib::String::UTF8;
      tag_forms_detail::set_frame(tag, "TIT2", title, encoding);
      tag_forms_detail::set_frame(tag, "TPE1", artist, encoding);
      const auto version = form == TagForm::kId3v24Utf8 ? TagLib::ID3v2::v4 : TagLib::ID3v2::v3;
      return file.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, version);
    }
  }
}

}  // namespace vedided::test_support
