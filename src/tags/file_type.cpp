#include "tags/file_type.h"

#include <array>
#include <string>
#include <utility>

namespace vedided::tags {
namespace {

constexpr std::array<std::pair<std::string_view, FileType>, 22> kExtensions{{
    {"mp3", FileType::kMpeg},      {"mp2", FileType::kMpeg},      {"aac", FileType::kAac},
    {"m4a", FileType::kMp4},       {"m4b", FileType::kMp4},       {"m4p", FileType::kMp4},
    {"m4r", FileType::kMp4},       {"mp4", FileType::kMp4},       {"flac", FileType::kFlac},
    {"ogg", FileType::kOggVorbis}, {"oga", FileType::kOggVorbis}, {"opus", FileType::kOpus},
    {"spx", FileType::kSpeex},     {"wav", FileType::kWav},       {"aif", FileType::kAiff},
    {"aiff", FileType::kAiff},     {"aifc", FileType::kAiff},     {"ape", FileType::kApe},
    {"mpc", FileType::kMusepack},  {"mpp", FileType::kMusepack},  {"wv", FileType::kWavPack},
    {"tta", FileType::kTrueAudio},
}};

}  // namespace

std::optional<FileType> file_type_from_extension(std::string_view extension) {
  if (extension.size() > 8) return std::nullopt;
  std::string lower(extension);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [ext, type] : kExtensions) {
    if (ext == lower) return type;
  }
  return std::nullopt;
}

std::optional<FileType> file_type_of(const std::filesystem::path& path) {
  if (!path.has_extension()) return std::nullopt;
  const std::string ext = path.extension().string();  // with its leading dot
  return file_type_from_extension(std::string_view(ext).substr(1));
}

TagType primary_tag_type(FileType type) {
  switch (type) {
    case FileType::kAac:
    case FileType::kAiff:
    case FileType::kMpeg:
    case FileType::kWav:
    case FileType::kTrueAudio:
      return TagType::kId3v2;
    case FileType::kFlac:
    case FileType::kOpus:
    case FileType::kOggVorbis:
    case FileType::kSpeex:
      return TagType::kXiphComment;
    case FileType::kMp4:
      return TagType::kMp4;
    case FileType::kApe:
    case FileType::kMusepack:
    case FileType::kWavPack:
      return TagType::kApe;
  }
  return TagType::kId3v2;
}

std::string_view file_type_name(FileType type) {
  switch (type) {
    case FileType::kAac:
      return "AAC";
    case FileType::kAiff:
      return "AIFF";
    case FileType::kApe:
      return "APE";
    case FileType::kFlac:
      return "FLAC";
    case FileType::kMpeg:
      return "MPEG";
    case FileType::kMp4:
      return "MP4";
    case FileType::kMusepack:
      return "Musepack";
    case FileType::kOpus:
      return "Opus";
    case FileType::kOggVorbis:
      return "Ogg Vorbis";
    case FileType::kSpeex:
      return "Speex";
    case FileType::kTrueAudio:
      return "TrueAudio";
    case FileType::kWav:
      return "WAV";
    case FileType::kWavPack:
      return "WavPack";
  }
  return "unknown";
}

std::string_view tag_type_name(TagType type) {
  switch (type) {
    case TagType::kId3v2:
      return "ID3v2";
    case TagType::kId3v1:
      return "ID3v1";
    case TagType::kXiphComment:
      return "VorbisComments";
    case TagType::kMp4:
      return "MP4ilst";
    case TagType::kApe:
      return "APE";
    case TagType::kRiffInfo:
      return "RIFFInfo";
  }
  return "unknown";
}

}  // namespace vedided::tags
