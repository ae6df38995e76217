/*
 * Opens an audio file with the TagLib class that fits its type and finds the tags in it.
 * open_taglib_file chooses a stream, has make_file build the reader on it and returns the pair
 * only when the reader calls the content valid. The two lookup functions later switch on the
 * stored type and cast the file back to the class make_file chose, so a type that gets another
 * class there needs the same change in both lookups. The tags they return are pointers into the
 * open file and are usable only while it lives.
 */
#include "tags/taglib_open.h"

#include "tags/adts_tag_file.h"
#include "tags/cached_read_stream.h"

#include <taglib/aifffile.h>
#include <taglib/apefile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpcfile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/speexfile.h>
#include <taglib/tfilestream.h>
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace vedided::tags::internal {
namespace {

// The returned file reads through the stream but does not own it, so the caller must keep the
// stream alive for longer. TagLib's classes parse in their constructors, which means a non-null
// result may still be invalid and has to be checked.
std::unique_ptr<TagLib::File> make_file(FileType type, TagLib::IOStream* stream, bool props,
                                        bool writable) {
  // TagLib's shared factory, not owned here and not to be deleted.
  auto* frames = TagLib::ID3v2::FrameFactory::instance();
  constexpr auto kStyle = TagLib::AudioProperties::Average;
  switch (type) {
    case FileType::kAac:
      // Reading tags alone: the same tags without the MPEG reader's slow search.
      if (!props && !writable) return std::make_unique<AdtsTagFile>(stream, frames);
      // Reached when audio properties are wanted or the file is opened for writing. An AAC file
      // can thus be one of two classes, which the lookups tell apart with dynamic_cast.
      return std::make_unique<TagLib::MPEG::File>(stream, frames, props, kStyle);
    case FileType::kMpeg:
      return std::make_unique<TagLib::MPEG::File>(stream, frames, props, kStyle);
    case FileType::kMp4:
      return std::make_unique<TagLib::MP4::File>(stream, props, kStyle);
    case FileType::kFlac:
      return std::make_unique<TagLib::FLAC::File>(stream, frames, props, kStyle);
    case FileType::kOggVorbis:
      return std::make_unique<TagLib::Ogg::Vorbis::File>(stream, props, kStyle);
    case FileType::kOpus:
      return std::make_unique<TagLib::Ogg::Opus::File>(stream, props, kStyle);
    case FileType::kSpeex:
      return std::make_unique<TagLib::Ogg::Speex::File>(stream, props, kStyle);
    case FileType::kWav:
      return std::make_unique<TagLib::RIFF::WAV::File>(stream, props, kStyle);
    case FileType::kAiff:
      return std::make_unique<TagLib::RIFF::AIFF::File>(stream, props, kStyle);
    case FileType::kApe:
      return std::make_unique<TagLib::APE::File>(stream, props, kStyle);
    case FileType::kMusepack:
      return std::make_unique<TagLib::MPC::File>(stream, props, kStyle);
    case FileType::kWavPack:
      return std::make_unique<TagLib::WavPack::File>(stream, props, kStyle);
    case FileType::kTrueAudio:
      return std::make_unique<TagLib::TrueAudio::File>(stream, frames, props, kStyle);
  }
  // Reached only for a value outside the cases above; open_taglib_file turns the null into its
  // "not a valid" error.
  return nullptr;
}

// The tags of MPEG::File and of AdtsTagFile, which answer alike.
template <class F>
TagLib::Tag* mpeg_id3v2(F* f) {
  // MPEG::File hands out an ID3v2 tag object even when the file has none, so the has check decides
  // whether the tag is really present.
  return f->hasID3v2Tag() ? f->ID3v2Tag() : nullptr;
}

// Appends the tags beside the primary one, APE before ID3v1. It is a template because it calls
// these methods by name on two different classes.
template <class F>
void add_mpeg_others(F* f, std::vector<FoundTag>& out) {
  if (f->hasAPETag() && f->APETag()) out.push_back(FoundTag{TagType::kApe, f->APETag()});
  if (f->hasID3v1Tag() && f->ID3v1Tag()) out.push_back(FoundTag{TagType::kId3v1, f->ID3v1Tag()});
}

}  // namespace

Result<OpenedTaglibFile> open_taglib_file(FileType type, const std::filesystem::path& path,
                                          bool read_properties, bool writable) {
  OpenedTaglibFile opened;
  opened.type = type;
  std::unique_ptr<TagLib::IOStream> stream;
  if (writable) {
    // Cleared first so that a value left by an earlier call is not reported as the reason for this
    // open's failure.
    errno = 0;
    auto file_stream = std::make_unique<TagLib::FileStream>(path.c_str(), false);
    // Copied at once, before a later call can change it.
    int open_errno = errno;
    // TagLib falls back to reading when it cannot open a file for writing, so an open stream is
    // not enough and readOnly() is checked too. A file without write permission then fails with
    // the system's text for the errno of the first attempt, or with "read-only file" when errno
    // stayed 0.
    if (!file_stream->isOpen() || file_stream->readOnly()) {
      return make_error(std::string("cannot open file for writing: ") +
                        (open_errno != 0 ? std::strerror(open_errno) : "read-only file"));
    }
    stream = std::move(file_stream);
  } else {
    auto cached = std::make_unique<CachedReadStream>(path.string());
    if (!cached->isOpen()) {
      return make_error(std::string("cannot open file: ") + std::strerror(cached->open_errno()));
    }
    stream = std::move(cached);
  }
  // The reader gets the bare pointer while the local still owns the stream. Moving the unique_ptr
  // into opened afterwards leaves the stream object where it is, so the reader's pointer stays
  // good.
  opened.file = make_file(type, stream.get(), read_properties, writable);
  opened.stream = std::move(stream);
  // On this failure opened is destroyed on return, the reader first and then its stream, so
  // nothing stays open.
  if (!opened.file || !opened.file->isValid()) {
    return make_error("not a valid " + std::string(file_type_name(type)) + " file");
  }
  return opened;
}

FoundTag primary_taglib_tag(const OpenedTaglibFile& opened) {
  TagLib::File* f = opened.file.get();
  // The label comes from primary_tag_type but the tag from the switch below, so the two must agree
  // for each file type. The label is set even when no tag is found.
  const TagType type = primary_tag_type(opened.type);
  TagLib::Tag* tag = nullptr;
  switch (opened.type) {
    case FileType::kMpeg:
      tag = mpeg_id3v2(static_cast<TagLib::MPEG::File*>(f));
      break;
    case FileType::kAac:
      // The type alone does not tell which class make_file built for AAC, and a static_cast to the
      // wrong one would be undefined behaviour.
      if (auto* a = dynamic_cast<AdtsTagFile*>(f)) {
        tag = mpeg_id3v2(a);
      } else {
        tag = mpeg_id3v2(static_cast<TagLib::MPEG::File*>(f));
      }
      break;
    case FileType::kMp4: {
      auto* m = static_cast<TagLib::MP4::File*>(f);
      if (m->hasMP4Tag()) tag = m->tag();
      break;
    }
    case FileType::kFlac: {
      auto* m = static_cast<TagLib::FLAC::File*>(f);
      // Only the Xiph comment counts as primary for FLAC; ID3 tags in the same file are added by
      // present_taglib_tags.
      if (m->hasXiphComment()) tag = m->xiphComment();
      break;
    }
    case FileType::kOggVorbis:
    case FileType::kOpus:
    case FileType::kSpeex:
      // The base class's virtual tag() serves all three classes, so no cast is needed.
      tag = f->tag();  // the comment header is mandatory in these streams
      break;
    case FileType::kWav: {
      auto* m = static_cast<TagLib::RIFF::WAV::File*>(f);
      if (m->hasID3v2Tag()) tag = m->ID3v2Tag();
      break;
    }
    case FileType::kAiff: {
      auto* m = static_cast<TagLib::RIFF::AIFF::File*>(f);
      if (m->hasID3v2Tag()) tag = m->tag();
      break;
    }
    case FileType::kApe: {
      auto* m = static_cast<TagLib::APE::File*>(f);
      if (m->hasAPETag()) tag = m->APETag();
      break;
    }
    case FileType::kMusepack: {
      auto* m = static_cast<TagLib::MPC::File*>(f);
      if (m->hasAPETag()) tag = m->APETag();
      break;
    }
    case FileType::kWavPack: {
      auto* m = static_cast<TagLib::WavPack::File*>(f);
      if (m->hasAPETag()) tag = m->APETag();
      break;
    }
    case FileType::kTrueAudio: {
      auto* m = static_cast<TagLib::TrueAudio::File*>(f);
      if (m->hasID3v2Tag()) tag = m->ID3v2Tag();
      break;
    }
  }
  return FoundTag{type, tag};
}

std::vector<FoundTag> present_taglib_tags(const OpenedTaglibFile& opened) {
  std::vector<FoundTag> out;
  FoundTag primary = primary_taglib_tag(opened);
  // A missing primary tag leaves no gap: an MPEG file with only an ID3v1 tag gives a list of that
  // one entry.
  if (primary.tag) out.push_back(primary);
  TagLib::File* f = opened.file.get();
  // The arguments are evaluated before the call, so the tag accessor runs even when present is
  // false. Both checks are needed to keep out absent tags and null pointers.
  auto add = [&out](TagType type, bool present, TagLib::Tag* tag) {
    if (present && tag) out.push_back(FoundTag{type, tag});
  };
  switch (opened.type) {
    case FileType::kMpeg:
      add_mpeg_others(static_cast<TagLib::MPEG::File*>(f), out);
      break;
    case FileType::kAac:
      if (auto* a = dynamic_cast<AdtsTagFile*>(f)) {
        add_mpeg_others(a, out);
      } else {
        add_mpeg_others(static_cast<TagLib::MPEG::File*>(f), out);
      }
      break;
    case FileType::kFlac: {
      auto* m = static_cast<TagLib::FLAC::File*>(f);
      // The order of these calls is the order callers see, and TaggedFile::first_picture searches
      // the tags in it.
      add(TagType::kId3v2, m->hasID3v2Tag(), m->ID3v2Tag());
      add(TagType::kId3v1, m->hasID3v1Tag(), m->ID3v1Tag());
      break;
    }
    case FileType::kWav: {
      auto* m = static_cast<TagLib::RIFF::WAV::File*>(f);
      // The RIFF INFO tag is listed after the ID3v2 tag, which is the primary one for WAV.
      add(TagType::kRiffInfo, m->hasInfoTag(), m->InfoTag());
      break;
    }
    case FileType::kApe: {
      auto* m = static_cast<TagLib::APE::File*>(f);
      add(TagType::kId3v1, m->hasID3v1Tag(), m->ID3v1Tag());
      break;
    }
    case FileType::kMusepack: {
      auto* m = static_cast<TagLib::MPC::File*>(f);
      add(TagType::kId3v1, m->hasID3v1Tag(), m->ID3v1Tag());
      break;
    }
    case FileType::kWavPack: {
      auto* m = static_cast<TagLib::WavPack::File*>(f);
      add(TagType::kId3v1, m->hasID3v1Tag(), m->ID3v1Tag());
      break;
    }
    case FileType::kTrueAudio: {
      auto* m = static_cast<TagLib::TrueAudio::File*>(f);
      add(TagType::kId3v1, m->hasID3v1Tag(), m->ID3v1Tag());
      break;
    }
    // For these types no tag beyond the primary one is looked for. They are named instead of
    // falling under a default, so a compiler's switch warning can point out a newly added file
    // type.
    case FileType::kMp4:
    case FileType::kOggVorbis:
    case FileType::kOpus:
    case FileType::kSpeex:
    case FileType::kAiff:
      break;
  }
  return out;
}

}  // namespace vedided::tags::internal
