// Internal to the tags module (TagLib types): an Ogg FLAC file as the tag library reads it, with a
// save that keeps the comment's metadata block head true. The library's own save writes the block
// head without its last-block flag, so that a decoder reading the metadata blocks of a stream
// whose comment is the last one takes the first audio frame for another block and fails, while
// the audio packets demux unchanged. One thread at a time.
#pragma once

#include <taglib/oggflacfile.h>

namespace vedided::tags::internal {

class OggFlacFile final : public TagLib::Ogg::FLAC::File {
 public:
  OggFlacFile(TagLib::IOStream* stream, bool read_properties,
              TagLib::AudioProperties::ReadStyle style)
      : TagLib::Ogg::FLAC::File(stream, read_properties, style) {}

  // Writes the comment into the header packet that holds the stream's comment block, its head
  // keeping the block's last-block flag. False, nothing written, for a stream without a comment
  // block among its header packets, or a comment too long for a block (16 MiB).
  bool save() override;
};

}  // namespace vedided::tags::internal
