#include "tags/internal/taglib/taglib_open.h"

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
#include <taglib/trueaudiofile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/wavpackfile.h>
#include <taglib/xiphcomment.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "common/open_file.h"
#include "tags/internal/guard/reader_bounds.h"
#include "tags/internal/taglib/adts_tag_file.h"
#include "tags/internal/taglib/cached_read_stream.h"
#include "tags/internal/taglib/extended_header.h"
#include "tags/internal/taglib/id3v2_read_as_stored.h"
#include "tags/internal/taglib/ogg_flac_file.h"
#include "tags/internal/taglib/ogg_stream.h"
#include "tags/internal/taglib/padded_ogg_files.h"
#include "tags/internal/taglib/rf64_header.h"
#include "tags/internal/taglib/stream_image.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {
namespace {

using TagLib::File;
using TagLib::Tag;
constexpr auto kStyle = TagLib::AudioProperties::Average;

TagLib::ID3v2::FrameFactory* frames() { return TagLib::ID3v2::FrameFactory::instance(); }

// One way to reach a tag of a file: null when the file holds none, unless `create` asks for an
// empty one to write into.
struct TagSlot {
  TagType type;
  Tag* (*get)(File* file, bool create);
};

struct FileTypeEntry {
  FileType type;
  // `head_tag`: where the MPEG reader's search finds an MPEG or ADTS file's ID3v2 tag (-1: none),
  // when the bounds' check has searched already.
  std::unique_ptr<File> (*make)(TagLib::IOStream* stream, bool props, bool writable,
                                std::optional<long> head_tag);
  std::array<TagSlot, 3> tags;  // the primary tag first; unused slots have no getter
  bool (*save)(File* file);
};

template <class F>
std::unique_ptr<File> make_plain(TagLib::IOStream* s, bool props, bool, std::optional<long>) {
  return std::make_unique<F>(s, props, kStyle);
}
template <class F>
std::unique_ptr<File> make_with_frames(TagLib::IOStream* s, bool props, bool, std::optional<long>) {
  return std::make_unique<F>(s, frames(), props, kStyle);
}
std::unique_ptr<File> make_aac(TagLib::IOStream* s, bool props, bool writable,
                               std::optional<long> head_tag) {
  // Reading tags alone: the same tags without the MPEG reader's slow search, nor a second one.
  if (!props && !writable) return std::make_unique<AdtsTagFile>(s, frames(), head_tag);
  return make_with_frames<TagLib::MPEG::File>(s, props, writable, head_tag);
}

// Tags of MPEG::File and of AdtsTagFile, which answer alike (the latter never writes).
template <class Fn>
Tag* on_mpeg(File* f, Fn fn) {
  if (auto* adts = dynamic_cast<AdtsTagFile*>(f)) return fn(adts, false);
  return fn(static_cast<TagLib::MPEG::File*>(f), true);
}
Tag* mpeg_id3v2(File* f, bool create) {
  return on_mpeg(f, [create](auto* m, bool writable) -> Tag* {
    if (m->hasID3v2Tag()) return m->ID3v2Tag();
    if constexpr (std::is_same_v<decltype(m), TagLib::MPEG::File*>) {
      if (create && writable) return m->ID3v2Tag(true);
    }
    return nullptr;
  });
}
Tag* mpeg_ape(File* f, bool) {
  return on_mpeg(f, [](auto* m, bool) -> Tag* { return m->hasAPETag() ? m->APETag() : nullptr; });
}
Tag* mpeg_id3v1(File* f, bool) {
  return on_mpeg(f,
                 [](auto* m, bool) -> Tag* { return m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr; });
}

// The classes whose tag accessors take a create flag.
template <class F>
Tag* ape_of(File* f, bool create) {
  auto* m = static_cast<F*>(f);
  return m->hasAPETag() || create ? m->APETag(create) : nullptr;
}
template <class F>
Tag* id3v1_of(File* f, bool) {
  auto* m = static_cast<F*>(f);
  return m->hasID3v1Tag() ? m->ID3v1Tag() : nullptr;
}
template <class F>
Tag* id3v2_of(File* f, bool create) {
  auto* m = static_cast<F*>(f);
  return m->hasID3v2Tag() || create ? m->ID3v2Tag(create) : nullptr;
}

Tag* flac_xiph(File* f, bool create) {
  auto* m = static_cast<TagLib::FLAC::File*>(f);
  return m->hasXiphComment() || create ? m->xiphComment(create) : nullptr;
}
Tag* flac_id3v2(File* f, bool) {
  auto* m = static_cast<TagLib::FLAC::File*>(f);
  return m->hasID3v2Tag() ? m->ID3v2Tag() : nullptr;
}
// The comment header is mandatory in Ogg streams.
Tag* ogg_xiph(File* f, bool) { return f->tag(); }
Tag* mp4_items(File* f, bool create) {
  auto* m = static_cast<TagLib::MP4::File*>(f);
  return m->hasMP4Tag() || create ? m->tag() : nullptr;
}
// WAV and AIFF always have a tag object; whether the file holds it is asked apart.
Tag* wav_id3v2(File* f, bool create) {
  auto* m = static_cast<TagLib::RIFF::WAV::File*>(f);
  return m->hasID3v2Tag() || create ? m->ID3v2Tag() : nullptr;
}
Tag* wav_info(File* f, bool) {
  auto* m = static_cast<TagLib::RIFF::WAV::File*>(f);
  return m->hasInfoTag() ? m->InfoTag() : nullptr;
}
Tag* aiff_id3v2(File* f, bool create) {
  auto* m = static_cast<TagLib::RIFF::AIFF::File*>(f);
  return m->hasID3v2Tag() || create ? m->tag() : nullptr;
}

bool save_mpeg(File* f) {
  return static_cast<TagLib::MPEG::File*>(f)->save(TagLib::MPEG::File::ID3v2, File::StripNone,
                                                   TagLib::ID3v2::v4, File::DoNotDuplicate);
}
bool save_wav(File* f) {
  return static_cast<TagLib::RIFF::WAV::File*>(f)->save(TagLib::RIFF::WAV::File::ID3v2,
                                                        File::StripNone, TagLib::ID3v2::v4);
}
bool save_aiff(File* f) {
  return static_cast<TagLib::RIFF::AIFF::File*>(f)->save(TagLib::ID3v2::v4);
}
// These keep the file's other tags up to date as they are; ID3v2 is written as version 2.4.
bool save_own(File* f) { return f->save(); }

constexpr TagSlot kNone{TagType::kId3v2, nullptr};

// Ordered as FileType.
constexpr std::array<FileTypeEntry, 14> kFileTypes{{
    {FileType::kAac,
     make_aac,
     {{{TagType::kId3v2, mpeg_id3v2}, {TagType::kApe, mpeg_ape}, {TagType::kId3v1, mpeg_id3v1}}},
     save_mpeg},
    {FileType::kAiff,
     make_plain<TagLib::RIFF::AIFF::File>,
     {{{TagType::kId3v2, aiff_id3v2}, kNone, kNone}},
     save_aiff},
    {FileType::kApe,
     make_plain<TagLib::APE::File>,
     {{{TagType::kApe, ape_of<TagLib::APE::File>},
       {TagType::kId3v1, id3v1_of<TagLib::APE::File>},
       kNone}},
     save_own},
    {FileType::kFlac,
     make_with_frames<TagLib::FLAC::File>,
     {{{TagType::kXiphComment, flac_xiph},
       {TagType::kId3v2, flac_id3v2},
       {TagType::kId3v1, id3v1_of<TagLib::FLAC::File>}}},
     save_own},
    {FileType::kMpeg,
     make_with_frames<TagLib::MPEG::File>,
     {{{TagType::kId3v2, mpeg_id3v2}, {TagType::kApe, mpeg_ape}, {TagType::kId3v1, mpeg_id3v1}}},
     save_mpeg},
    {FileType::kMp4,
     make_plain<TagLib::MP4::File>,
     {{{TagType::kMp4, mp4_items}, kNone, kNone}},
     save_own},
    {FileType::kMusepack,
     make_plain<TagLib::MPC::File>,
     {{{TagType::kApe, ape_of<TagLib::MPC::File>},
       {TagType::kId3v1, id3v1_of<TagLib::MPC::File>},
       kNone}},
     save_own},
    {FileType::kOpus,
     make_plain<PaddedOpusFile>,
     {{{TagType::kXiphComment, ogg_xiph}, kNone, kNone}},
     save_own},
    {FileType::kOggVorbis,
     make_plain<PaddedVorbisFile>,
     {{{TagType::kXiphComment, ogg_xiph}, kNone, kNone}},
     save_own},
    {FileType::kSpeex,
     make_plain<TagLib::Ogg::Speex::File>,
     {{{TagType::kXiphComment, ogg_xiph}, kNone, kNone}},
     save_own},
    {FileType::kTrueAudio,
     make_with_frames<TagLib::TrueAudio::File>,
     {{{TagType::kId3v2, id3v2_of<TagLib::TrueAudio::File>},
       {TagType::kId3v1, id3v1_of<TagLib::TrueAudio::File>},
       kNone}},
     save_own},
    {FileType::kWav,
     make_plain<TagLib::RIFF::WAV::File>,
     {{{TagType::kId3v2, wav_id3v2}, {TagType::kRiffInfo, wav_info}, kNone}},
     save_wav},
    {FileType::kWavPack,
     make_plain<TagLib::WavPack::File>,
     {{{TagType::kApe, ape_of<TagLib::WavPack::File>},
       {TagType::kId3v1, id3v1_of<TagLib::WavPack::File>},
       kNone}},
     save_own},
    {FileType::kOggFlac,
     make_plain<OggFlacFile>,
     {{{TagType::kXiphComment, ogg_xiph}, kNone, kNone}},
     save_own},
}};

constexpr bool table_matches_file_types() {
  for (size_t i = 0; i < kFileTypes.size(); ++i) {
    if (kFileTypes[i].type != static_cast<FileType>(i)) return false;
  }
  return true;
}
static_assert(table_matches_file_types(), "one entry per FileType, in order");

const FileTypeEntry& entry(FileType type) { return kFileTypes[static_cast<size_t>(type)]; }

// Refused unless the file lies within the bounds of what the readers take (reader_bounds.h),
// read through `stream` as the tag library will read it; the stream is left at its start.
// `searched`, when given, receives where the MPEG reader's search finds an MPEG or ADTS file's
// ID3v2 tag (-1: none), for the reader to take rather than search again.
Status refuse_beyond_bounds(FileType type, TagLib::IOStream& stream,
                            const std::function<int()>& read_error,
                            std::optional<long>* searched = nullptr) {
  std::optional<uint64_t> head_tag;
  if (type == FileType::kMpeg || type == FileType::kAac) {
    head_tag = mpeg_head_tag_offset(stream);
    if (searched) *searched = head_tag ? static_cast<long>(*head_tag) : -1;
  }
  Status within = refuse_beyond_reader_bounds(type, stream_image(stream, read_error), head_tag);
  stream.seek(0);
  return within;
}

// `owned` is the stream when the result keeps it, null when the caller does. A file of the Ogg
// family is opened as the Ogg type of the stream it holds, whatever its extension said. Unless
// `bounded` (the caller has checked the bounds), the file must lie within the readers' bounds
// before the tag library parses it. `read_error`, when given, tells how a read of the stream
// that ended short failed: the open fails with it, for the tag library took it for the end of
// the file. A primary ID3v2 tag is read as stored where the tag library reads it otherwise
// (id3v2_read_as_stored.h), from `original` (the file's own bytes) where given.
Result<OpenedTaglibFile> finish_open(FileType type, TagLib::IOStream& stream,
                                     std::unique_ptr<TagLib::IOStream> owned, bool props,
                                     bool writable, bool bounded,
                                     const std::function<int()>& read_error,
                                     const ByteImage* original) {
  if (is_ogg_type(type)) {
    Result<FileType> held = ogg_stream_type(stream);
    if (!held) return std::move(held).take_error();
    type = *held;
  }
  std::optional<long> head_tag;
  if (!bounded) {
    VEDIDED_RETURN_IF_ERROR(refuse_beyond_bounds(type, stream, read_error, &head_tag));
  }
  OpenedTaglibFile opened;
  opened.type = type;
  opened.stream = std::move(owned);
  opened.file = entry(type).make(&stream, props, writable, head_tag);
  if (read_error) {
    if (const int err = read_error(); err != 0) return errno_error(err);
  }
  if (!opened.file || !opened.file->isValid()) {
    return make_error("not a valid " + std::string(file_type_name(type)) + " file");
  }
  // A read of the file's own bytes that fails there fails the open as one under the tag library.
  int original_error = 0;
  const ByteImage watched = original
                                ? ByteImage{original->size,
                                            [&](char* out, size_t length, uint64_t offset) {
                                              const int err = original->read(out, length, offset);
                                              if (original_error == 0) original_error = err;
                                              return err;
                                            }}
                                : ByteImage{};
  read_id3v2_as_stored(
      type, dynamic_cast<TagLib::ID3v2::Tag*>(entry(type).tags[0].get(opened.file.get(), false)),
      original ? &watched : nullptr);
  if (original_error != 0) return errno_error(original_error);
  return opened;
}

// The file's own bytes, read past the blocks and the bytes shown the tag library in their place.
ByteImage original_of(const CachedReadStream& stream) {
  return ByteImage{static_cast<uint64_t>(const_cast<CachedReadStream&>(stream).length()),
                   [&stream](char* out, size_t length, uint64_t offset) {
                     return stream.read_exact(out, length, offset);
                   }};
}

// What the scan's read shows the tag library, as a save shows it: the size it needs to read the
// frames behind a version 2.3 extended header (extended_header.h), an RF64 file's data size
// (rf64_header.h). A read that fails here fails the tag library's own reads too.
void show_frames_behind_extended_header(FileType type, CachedReadStream& stream) {
  if (type != FileType::kMpeg && type != FileType::kAac && type != FileType::kWav &&
      type != FileType::kAiff) {
    return;
  }
  // Read through the stream's own blocks, which the tag library reads next.
  const ByteImage image = stream_image(stream, [&stream] { return stream.read_error(); });
  Result<ExtendedHeaderReading> reading = read_extended_header(image, type);
  if (reading.ok() && reading->fix) stream.overlay(reading->fix->offset, reading->fix->bytes);
  Result<std::optional<ShownBytes>> rf64 = rf64_data_size_shown(image, type);
  if (rf64.ok() && *rf64) stream.overlay((*rf64)->offset, (*rf64)->bytes);
  stream.seek(0);
}

// Opens the read-only stream the result keeps.
Result<OpenedTaglibFile> open_cached(FileType type, std::unique_ptr<CachedReadStream> cached,
                                     bool read_properties) {
  show_frames_behind_extended_header(type, *cached);
  CachedReadStream& stream = *cached;
  const ByteImage original = original_of(*cached);
  return finish_open(
      type, stream, std::move(cached), read_properties, /*writable=*/false,
      /*bounded=*/false, [&stream] { return stream.read_error(); }, &original);
}

// A read-only stream over a copy of `fd`.
Result<std::unique_ptr<CachedReadStream>> stream_at(const std::filesystem::path& path, int fd,
                                                    fs::FsEnv& env) {
  int copy = -1;
  if (const int err = env.duplicate(fd, copy)) {
    return make_error(std::string("cannot open file: ") + std::strerror(err));
  }
  fs::OpenOutcome adopted = fs::adopt_regular(copy, env);
  if (!adopted.ok()) return make_error("cannot open file: " + adopted.error);
  const uint64_t size = adopted.file.size();
  return std::make_unique<CachedReadStream>(path.string(), adopted.file.release(), size, env);
}

}  // namespace

Result<OpenedTaglibFile> open_taglib_file(FileType type, const std::filesystem::path& path,
                                          bool read_properties, fs::FsEnv& env) {
  auto cached = std::make_unique<CachedReadStream>(path.string(), env);
  if (!cached->isOpen()) {
    return make_error("cannot open file: " + cached->open_error());
  }
  return open_cached(type, std::move(cached), read_properties);
}

Result<OpenedTaglibFile> open_taglib_file_at(FileType type, const std::filesystem::path& path,
                                             int fd, bool read_properties, fs::FsEnv& env) {
  Result<std::unique_ptr<CachedReadStream>> stream = stream_at(path, fd, env);
  if (!stream) return std::move(stream).take_error();
  return open_cached(type, std::move(*stream), read_properties);
}

Status refuse_beyond_reader_bounds_at(FileType type, const std::filesystem::path& path, int fd,
                                      fs::FsEnv& env) {
  Result<std::unique_ptr<CachedReadStream>> stream = stream_at(path, fd, env);
  if (!stream) return std::move(stream).take_error();
  CachedReadStream& read = **stream;
  return refuse_beyond_bounds(type, read, [&read] { return read.read_error(); });
}

Result<OpenedTaglibFile> open_taglib_file_for_writing(FileType type, EditStream& stream) {
  const ByteImage original{stream.original_size(),
                           [&stream](char* out, size_t length, uint64_t offset) {
                             return stream.read_original(out, length, offset);
                           }};
  return finish_open(type, stream, nullptr, /*props=*/false, /*writable=*/true, /*bounded=*/true,
                     {}, &original);
}

Result<OpenedTaglibFile> open_taglib_file_on(FileType type, TagLib::IOStream& stream) {
  return finish_open(type, stream, nullptr, /*props=*/false, /*writable=*/false,
                     /*bounded=*/false, {}, nullptr);
}

FoundTag primary_taglib_tag(const OpenedTaglibFile& opened) {
  const TagSlot& slot = entry(opened.type).tags[0];
  return FoundTag{slot.type, slot.get(opened.file.get(), false)};
}

FoundTag primary_taglib_tag_for_writing(const OpenedTaglibFile& opened) {
  const TagSlot& slot = entry(opened.type).tags[0];
  return FoundTag{slot.type, slot.get(opened.file.get(), true)};
}

std::vector<FoundTag> present_taglib_tags(const OpenedTaglibFile& opened) {
  std::vector<FoundTag> out;
  for (const TagSlot& slot : entry(opened.type).tags) {
    if (!slot.get) continue;
    if (Tag* tag = slot.get(opened.file.get(), false)) out.push_back(FoundTag{slot.type, tag});
  }
  return out;
}

bool save_primary_tag(const OpenedTaglibFile& opened) {
  return entry(opened.type).save(opened.file.get());
}

}  // namespace vedided::tags::internal
