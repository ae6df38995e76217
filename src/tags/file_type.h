// Audio file types as the tag facade knows them, chosen by the file name's extension, and the tag
// type that each one mainly carries. An Ogg extension names the Ogg family only: the open of a
// file tells which of the Ogg types it is by the stream it holds (TaggedFile::file_type). Pure
// functions, any thread.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace vedided::tags {

enum class FileType {
  kAac,  // ADTS stream: the tags the MPEG reader finds (an ID3v2 tag first)
  kAiff,
  kApe,
  kFlac,
  kMpeg,
  kMp4,
  kMusepack,
  kOpus,
  kOggVorbis,
  kSpeex,
  kTrueAudio,
  kWav,
  kWavPack,
  kOggFlac,  // FLAC in an Ogg stream
};

enum class TagType { kId3v2, kId3v1, kXiphComment, kMp4, kApe, kRiffInfo };

// The file type for an extension without its dot, compared without regard to ASCII case; for the
// Ogg extensions the type they usually hold (Vorbis for ".ogg" and ".oga").
std::optional<FileType> file_type_from_extension(std::string_view extension);
// The file type of a path's extension; nothing without one or for an unknown one.
std::optional<FileType> file_type_of(const std::filesystem::path& path);

std::string_view file_type_name(FileType type);

}  // namespace vedided::tags
