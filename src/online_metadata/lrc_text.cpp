#include "online_metadata/lrc_text.h"

#include "common/text.h"

namespace vedided::online_metadata {
namespace {

// Advances `pos` over one or more decimal digits; false (pos unchanged) when none is there.
bool skip_digits(std::string_view s, size_t& pos) {
  size_t at = pos;
  size_t count = 0;
  while (at < s.size()) {
    size_t next = at;
    if (!text::is_decimal_digit(text::decode_utf8(s, next))) break;
    at = next;
    ++count;
  }
  if (count == 0) return false;
  pos = at;
  return true;
}

bool skip_char(std::string_view s, size_t& pos, char c) {
  if (pos >= s.size() || s[pos] != c) return false;
  ++pos;
  return true;
}

// The end of a stamp "[digits:digits.digits]" that starts at `pos`, or 0 when none starts there.
size_t stamp_end(std::string_view s, size_t pos) {
  if (!skip_char(s, pos, '[') || !skip_digits(s, pos) || !skip_char(s, pos, ':') ||
      !skip_digits(s, pos) || !skip_char(s, pos, '.') || !skip_digits(s, pos) ||
      !skip_char(s, pos, ']')) {
    return 0;
  }
  return pos;
}

// `line` without its stamps; matches are taken left to right and never overlap.
std::string without_stamps(std::string_view line) {
  std::string out;
  out.reserve(line.size());
  size_t pos = 0;
  while (pos < line.size()) {
    size_t next = line.find('[', pos);
    if (next == std::string_view::npos) {
      out.append(line.substr(pos));
      break;
    }
    out.append(line.substr(pos, next - pos));
    if (size_t end = stamp_end(line, next); end != 0) {
      pos = end;
    } else {
      out += '[';
      pos = next + 1;
    }
  }
  return out;
}

}  // namespace

std::string lrc_to_plain_text(std::string_view lrc) {
  std::string out;
  size_t start = 0;
  while (start < lrc.size()) {
    size_t end = lrc.find('\n', start);
    if (end == std::string_view::npos) end = lrc.size();
    std::string_view line = lrc.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    line = text::trim_white_space(line);
    if (line.empty()) continue;
    if (line.front() == '[' && line.find(']') == std::string_view::npos) continue;
    std::string cleaned = without_stamps(line);
    std::string_view kept = text::trim_white_space(cleaned);
    if (kept.empty()) continue;
    if (!out.empty()) out += '\n';
    out.append(kept);
  }
  return out;
}

}  // namespace vedided::online_metadata
