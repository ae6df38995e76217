/*
 * Picks a content type from a file name's extension and reads a single byte span out of a Range
 * value. Both work on their arguments and constant tables alone, and both fall back rather than
 * fail: an unknown name gets the generic type, and an unusable range gives nothing.
 */
#include "shell/media/media_types.h"

#include <array>
#include <string>
#include <utility>

#include "common/text.h"

namespace vedided::media {
namespace {

constexpr std::string_view kOctetStream = "application/octet-stream";

// Keys must be lower case, since the extension is lowered before it is compared.
constexpr std::array<std::pair<std::string_view, std::string_view>, 8> kMediaTypes = {{
    {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},
    {"m4a", "audio/mp4"},
    {"aac", "audio/aac"},
    {"ogg", "audio/ogg"},
    {"flac", "audio/flac"},
    {"opus", "audio/opus"},
    {"lrc", "text/plain; charset=utf-8"},
}};

// The last component that is not empty (a trailing separator names the component before it).
std::string last_component(const std::filesystem::path& path) {
  std::string last;
  for (const auto& part : path) {
    // Iterating "/a/b.mp3/" gives "/", "a", "b.mp3" and an empty part; skipping the empty one
    // leaves "b.mp3".
    if (!part.empty()) last = part.string();
  }
  return last;
}

// An unsigned decimal with an optional leading '+', fitting in 64 bits.
std::optional<uint64_t> parse_unsigned(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, digit 5 passes and
    // gives exactly the 64-bit maximum, while digit 6 lowers the limit to 1844674407370955160 and
    // is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::string_view mime_for_path(const std::filesystem::path& path) {
  std::string name = last_component(path);
  if (name == "." || name == "..") return kOctetStream;
  size_t dot = name.rfind('.');
  // A dot at the front marks a hidden file, not an extension: ".mp3" gets the generic type,
  // "a.b.MP3" gives "MP3".
  if (dot == std::string::npos || dot == 0) return kOctetStream;
  std::string ext = name.substr(dot + 1);
  if (ext.empty() || !text::is_valid_utf8(ext)) return kOctetStream;
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  for (const auto& [known, type] : kMediaTypes) {
    if (ext == known) return type;
  }
  return kOctetStream;
}

std::optional<ByteRange> parse_range_header(std::string_view value, uint64_t size) {
  std::string_view v = text::trim_white_space(value);
  constexpr std::string_view kUnit = "bytes=";
  if (v.substr(0, kUnit.size()) != kUnit) return std::nullopt;
  v.remove_prefix(kUnit.size());
  // Splitting at the first dash is what refuses lists: "0-1,5-6" leaves "1,5-6" as the end, which
  // is not a number.
  size_t dash = v.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  std::string_view start_text = v.substr(0, dash);
  std::string_view end_text = v.substr(dash + 1);

  uint64_t start = 0;
  if (!start_text.empty()) {
    auto parsed = parse_unsigned(start_text);
    if (!parsed) return std::nullopt;
    start = *parsed;
  }
  uint64_t end = size == 0 ? 0 : size - 1;
  if (!end_text.empty()) {
    auto parsed = parse_unsigned(end_text);
    if (!parsed) return std::nullopt;
    end = *parsed;
  }
  // For an empty file this holds for every start, so `size - 1` below cannot wrap around.
  if (start >= size) return std::nullopt;
  // With size 1000, "200-4999" becomes 200..999, which is 800 bytes. "500-200" passes both limits
  // and is refused by the next test.
  if (end > size - 1) end = size - 1;
  if (end < start) return std::nullopt;
  return ByteRange{start, end};
}

}  // namespace vedided::media
