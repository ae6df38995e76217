// Internal to the tags module (TagLib types): an Ogg FLAC file as the tag library reads it, with a
// save that keeps the comment's metadata block head true and can take the front covers out of the
// stream's own PICTURE blocks. The library's own save writes the block head without its
// last-block flag, so that a decoder reading the metadata blocks of a stream whose comment is the
// last one takes the first audio frame for another block and fails, while the audio packets demux
// unchanged; and the library reads no PICTURE block, so that a new cover would join the comment
// while the old one stays in its block, where players that read blocks still find it. One thread
// at a time.
#pragma once

#include <taglib/oggflacfile.h>

namespace vedided::tags::internal {

class OggFlacFile final : public TagLib::Ogg::FLAC::File {
 public:
  OggFlacFile(TagLib::IOStream* stream, bool read_properties,
              TagLib::AudioProperties::ReadStyle style)
      : TagLib::Ogg::FLAC::File(stream, read_properties, style) {}

  // The next save also turns every PICTURE block of the front-cover type into a PADDING block of
  // no length (keeping its last-block flag), so that the stream keeps its count of header
  // packets; the other PICTURE blocks stay as they are.
  void drop_front_cover_blocks() { drop_front_covers_ = true; }

  // Writes the comment into the header packet that holds the stream's comment block, its head
  // keeping the block's last-block flag. False, nothing written, for a stream without a comment
  // block among its header packets, or a comment too long for a block (16 MiB).
  bool save() override;

 private:
  bool drop_front_covers_ = false;
};

}  // namespace vedided::tags::internal
