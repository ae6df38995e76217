// Internal to the tags module (TagLib types): opening a file with the concrete TagLib class of its
// file type, finding its tags and saving its primary tag, all from one table of file types. The
// reader and the tag writer share these. The read-only opens read the system's file system (the
// tag reader has no environment of its own); a save's stream is the caller's, with its
// environment. One thread at a time per opened file.
#pragma once

#include <taglib/tag.h>
#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/write/edit_stream.h"

namespace vedided::tags::internal {

struct OpenedTaglibFile {
  std::unique_ptr<TagLib::IOStream> stream;  // declared first: outlives `file`; none when the
                                             // caller keeps the stream
  std::unique_ptr<TagLib::File> file;
  FileType type = FileType::kMpeg;
};

// Opens `path` as `type`: read-only through a block-caching stream (a regular file only, never
// waiting on a FIFO or device), or for writing through `stream` (the caller's, which must outlive
// the result; an EditStream, so that the save reaches nothing on disk). A type of the Ogg family
// stands for the whole family: the file is opened as the Ogg type of the stream it holds, which
// the result's `type` names (internal/ogg_stream.h). Fails with the reason when the file cannot
// be opened or the reader finds no valid content of that type.
Result<OpenedTaglibFile> open_taglib_file(FileType type, const std::filesystem::path& path,
                                          bool read_properties);
// Reads the regular file open as `fd` (duplicated; `fd` stays the caller's) as `type`, from that
// descriptor alone: no name is looked up. `path` is only the name TagLib is shown.
Result<OpenedTaglibFile> open_taglib_file_at(FileType type, const std::filesystem::path& path,
                                             int fd, bool read_properties);
Result<OpenedTaglibFile> open_taglib_file_for_writing(FileType type, EditStream& stream);
// Reads `stream` (the caller's, which must outlive the result) as `type`, with the reader that
// open_taglib_file gives the scan's tag reads.
Result<OpenedTaglibFile> open_taglib_file_on(FileType type, TagLib::IOStream& stream);

struct FoundTag {
  TagType type;
  TagLib::Tag* tag;
};

// The tag of the primary type that the file holds, or {type, nullptr}.
FoundTag primary_taglib_tag(const OpenedTaglibFile& opened);
// The primary tag, made empty when the file holds none.
FoundTag primary_taglib_tag_for_writing(const OpenedTaglibFile& opened);
// Every tag present in the file, primary first, then the others in a fixed order per type.
std::vector<FoundTag> present_taglib_tags(const OpenedTaglibFile& opened);

// Saves the primary tag through the file's stream (ID3v2 as version 2.4); tags of other types stay
// as they are, neither stripped nor filled from the primary one. False when TagLib fails.
bool save_primary_tag(const OpenedTaglibFile& opened);

}  // namespace vedided::tags::internal
