/*
 * Names an image's MIME type from its first two to four bytes alone; a match proves nothing about
 * the rest.
 */
#include "tags/picture.h"

namespace vedided::tags {

std::optional<std::string> mime_from_signature(std::string_view data) {
  if (data.starts_with("\x89PNG")) return "image/png";
  if (data.starts_with("\xFF\xD8")) return "image/jpeg";
  if (data.starts_with("GIF8")) return "image/gif";
  if (data.starts_with("BM")) return "image/bmp";
  return std::nullopt;
}

}  // namespace vedided::tags
