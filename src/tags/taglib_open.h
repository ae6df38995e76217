// Internal to the tags module (TagLib types): opening a file with the concrete TagLib class of its
// file type, and finding its tags. The reader and the tag writer share these.
#pragma once

#include <taglib/tfile.h>
#include <taglib/tiostream.h>

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "tags/file_type.h"

namespace vedided::tags::internal {

struct OpenedTaglibFile {
  std::unique_ptr<TagLib::IOStream> stream;  // declared first: outlives `file`
  std::unique_ptr<TagLib::File> file;
  FileType type = FileType::kMpeg;
};

// Opens `path` as `type`: read-only through a block-caching stream, or with `writable` through
// TagLib's read-write file stream. Fails with the reason when the file cannot be opened (for
// writing) or the reader finds no valid content of that type.
Result<OpenedTaglibFile> open_taglib_file(FileType type, const std::filesystem::path& path,
                                          bool read_properties, bool writable);

struct FoundTag {
  TagType type;
  TagLib::Tag* tag;
};

// The tag of the primary type that the file holds, or {type, nullptr}.
FoundTag primary_taglib_tag(const OpenedTaglibFile& opened);
// Every tag present in the file, primary first, then the others in a fixed order per type.
std::vector<FoundTag> present_taglib_tags(const OpenedTaglibFile& opened);

}  // namespace vedided::tags::internal
