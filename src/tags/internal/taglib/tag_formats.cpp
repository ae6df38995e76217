/*
 * Picks the function table for a tag type, returned by reference to a shared constant.
 */
#include "tags/internal/taglib/tag_format.h"

namespace vedided::tags::internal {

const TagFormat& tag_format(TagType type) {
  switch (type) {
    case TagType::kId3v2:
      return kId3v2Format;
    case TagType::kXiphComment:
      return kXiphFormat;
    case TagType::kMp4:
      return kMp4Format;
    case TagType::kApe:
      return kApeFormat;
    case TagType::kRiffInfo:
      return kRiffInfoFormat;
    case TagType::kId3v1:
      return kId3v1Format;
  }
  // Reached only by a value outside the cases above.
  return kId3v2Format;
}

}  // namespace vedided::tags::internal
