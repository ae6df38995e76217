// Pictures embedded in a file's tags, format-neutral: the picture type in the ID3v2 numbering
// (3 is the front cover) for every tag type, the MIME type when the tag stores one (or, for tag
// types that store none, when the bytes' signature tells it), and the image bytes. Plain value
// type; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vedided::tags {

inline constexpr int kFrontCover = 3;

struct Picture {
  int type = kFrontCover;
  std::optional<std::string> mime;
  std::optional<std::string> description;
  std::string data;

  bool operator==(const Picture&) const = default;
};

// "image/png", "image/jpeg", "image/gif" or "image/bmp" by the data's leading bytes; nothing for
// any other data.
std::optional<std::string> mime_from_signature(std::string_view data);

}  // namespace vedided::tags
