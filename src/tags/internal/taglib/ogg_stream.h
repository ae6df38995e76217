// Internal to the tags module (TagLib types): which codec an Ogg file carries. The extensions
// ".ogg", ".oga", ".opus" and ".spx" name the Ogg family only: recorders and players save Opus,
// FLAC and Speex as ".ogg" too. The identification packet that starts the file's first page tells
// the codec, and with it the tag library's class that reads and writes the file. One thread at a
// time per stream.
#pragma once

#include <taglib/tiostream.h>

#include <string_view>

#include "common/result.h"
#include "tags/file_type.h"

namespace vedided::tags::internal {

// The refusal of a file of an Ogg extension that does not start with an Ogg page.
inline constexpr std::string_view kNotOgg = "not a valid Ogg file";
// The refusal of an Ogg file whose first stream is none that the tag library reads.
inline constexpr std::string_view kUnknownOggStream =
    "not a valid Ogg file: its stream is neither Vorbis, Opus, FLAC nor Speex";

// Whether `type` is one of the Ogg file types (Vorbis, Opus, FLAC, Speex).
bool is_ogg_type(FileType type);

// The Ogg file type of the stream held by `stream`, read from its start (the position is left
// at the start again). Fails with kNotOgg or kUnknownOggStream.
Result<FileType> ogg_stream_type(TagLib::IOStream& stream);

}  // namespace vedided::tags::internal
