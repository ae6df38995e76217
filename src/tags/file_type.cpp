/*
 * Finds a file type by a linear search of an extension table and its display name by direct
 * indexing. A path is first reduced to its extension without the dot, then lower-cased and matched
 * whole; the file itself is not opened.
 */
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

struct FileTypeInfo {
  FileType type;
  std::string_view name;
};

// Ordered as FileType.
constexpr std::array<FileTypeInfo, 14> kFileTypes{{
    {FileType::kAac, "AAC"},
    {FileType::kAiff, "AIFF"},
    {FileType::kApe, "APE"},
    {FileType::kFlac, "FLAC"},
    {FileType::kMpeg, "MPEG"},
    {FileType::kMp4, "MP4"},
    {FileType::kMusepack, "Musepack"},
    {FileType::kOpus, "Opus"},
    {FileType::kOggVorbis, "Ogg Vorbis"},
    {FileType::kSpeex, "Speex"},
    {FileType::kTrueAudio, "TrueAudio"},
    {FileType::kWav, "WAV"},
    {FileType::kWavPack, "WavPack"},
    {FileType::kOggFlac, "Ogg FLAC"},
}};

// file_type_name indexes the table by enumerator value without a search, so row order matters. Run
// at compile time, this makes two swapped rows break the build instead of giving wrong names.
constexpr bool ordered() {
  for (size_t i = 0; i < kFileTypes.size(); ++i) {
    if (kFileTypes[i].type != static_cast<FileType>(i)) return false;
  }
  return true;
}
static_assert(ordered(), "one entry per FileType, in order");

}  // namespace

std::optional<FileType> file_type_from_extension(std::string_view extension) {
  // The longest known extension has four characters, so a longer text than this cannot match and
  // need not be copied.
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
  // A name such as ".mp3" counts as having no extension. One ending in a dot has the extension
  // ".", which becomes an empty text below and matches nothing.
  if (!path.has_extension()) return std::nullopt;
  const std::string ext = path.extension().string();  // with its leading dot
  return file_type_from_extension(std::string_view(ext).substr(1));
}

std::string_view file_type_name(FileType type) {
  // There is no range check: `type` must be a declared enumerator.
  return kFileTypes[static_cast<size_t>(type)].name;
}

}  // namespace vedided::tags
