// Internal to the tags module (TagLib types): Ogg Vorbis and Opus files as the tag library reads
// them, with a save that writes the comment packet with room to spare, as the other formats are
// written, so that an edit whose text changes length can keep the file's size:
// - the new comment is followed by padding that every reader skips: for Vorbis zero bytes after
//   the framing bit, for Opus zero bytes after the comments (extra data whose first byte has its
//   lowest bit clear may be dropped by any editor); an Opus packet's extra data whose first byte
//   has that bit set is to be kept and is carried over as it was, with no padding;
// - a comment that fits the old packet keeps its length: its bytes are written into the pages
//   that held the old packet, each page keeping its place, its layout and its number, its
//   checksum made anew; every other byte of the file stays as it was;
// - one that does not fit (or fits with more room left than the ID3v2 writer would keep: more
//   than 1% of the file, at least 1 KiB and at most 1 MiB) gets 1 KiB of padding, and the tag
//   library lays out the pages anew.
// One thread at a time.
#pragma once

#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>

namespace vedided::tags::internal {

class PaddedVorbisFile final : public TagLib::Ogg::Vorbis::File {
 public:
  PaddedVorbisFile(TagLib::IOStream* stream, bool read_properties,
                   TagLib::AudioProperties::ReadStyle style)
      : TagLib::Ogg::Vorbis::File(stream, read_properties, style) {}
  bool save() override;
};

class PaddedOpusFile final : public TagLib::Ogg::Opus::File {
 public:
  PaddedOpusFile(TagLib::IOStream* stream, bool read_properties,
                 TagLib::AudioProperties::ReadStyle style)
      : TagLib::Ogg::Opus::File(stream, read_properties, style) {}
  bool save() override;
};

}  // namespace vedided::tags::internal
