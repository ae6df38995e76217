// Every picture of a file's primary tag, in order, as the tag reader gives them: what a test holds
// against the pictures a save kept. Empty when the file does not open or its primary tag holds
// none. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include "common/result.h"
#include "tags/file_type.h"
#include "tags/internal/taglib/tag_format.h"
#include "tags/internal/taglib/taglib_open.h"
#include "tags/picture.h"

namespace vedided::tags::testing {

inline std::vector<Picture> primary_pictures(const std::filesystem::path& file) {
  std::vector<Picture> found;
  const std::optional<FileType> type = file_type_of(file);
  if (!type) return found;
  Result<internal::OpenedTaglibFile> opened = internal::open_taglib_file(*type, file, false);
  if (!opened) return found;
  const internal::FoundTag primary = internal::primary_taglib_tag(*opened);
  const internal::TagFormat& format = internal::tag_format(primary.type);
  if (primary.tag && format.pictures) {
    format.pictures(opened->file.get(), primary.tag, SIZE_MAX, found);
  }
  return found;
}

}  // namespace vedided::tags::testing
