// Internal to the tags module (TagLib types): the tags of a raw ADTS stream (.aac) for reading,
// found exactly where TagLib's MPEG reader finds them: an ID3v2 tag at the start, or the first
// "ID3" met before any valid MPEG frame; an ID3v1 tag and an APE tag at the end. The MPEG reader
// searches for the ID3v2 tag byte by byte through the whole stream, since ADTS frames are never
// valid MPEG frames; this search reads the file in large blocks and asks TagLib's MPEG frame
// header only at frame syncs. Read-only; no audio properties. One thread at a time.
#pragma once

#include <taglib/apetag.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <memory>

namespace vedided::tags::internal {

class AdtsTagFile final : public TagLib::File {
 public:
  // The stream must outlive this object.
  AdtsTagFile(TagLib::IOStream* stream, const TagLib::ID3v2::FrameFactory* frames);
  ~AdtsTagFile() override;

  // The first present of ID3v2, APE and ID3v1, else an empty ID3v2 tag.
  TagLib::Tag* tag() const override;
  TagLib::AudioProperties* audioProperties() const override { return nullptr; }
  bool save() override { return false; }

  bool hasID3v2Tag() const { return id3v2_ != nullptr; }
  bool hasAPETag() const { return ape_ != nullptr; }
  bool hasID3v1Tag() const { return id3v1_ != nullptr; }
  TagLib::ID3v2::Tag* ID3v2Tag() const { return id3v2_.get(); }
  TagLib::APE::Tag* APETag() const { return ape_.get(); }
  TagLib::ID3v1::Tag* ID3v1Tag() const { return id3v1_.get(); }

 private:
  long find_id3v2();
  long find_id3v1();
  long find_ape(long id3v1_location);

  std::unique_ptr<TagLib::ID3v2::Tag> id3v2_;
  std::unique_ptr<TagLib::ID3v1::Tag> id3v1_;
  std::unique_ptr<TagLib::APE::Tag> ape_;
  std::unique_ptr<TagLib::ID3v2::Tag> empty_;
};

}  // namespace vedided::tags::internal
