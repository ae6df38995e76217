#include "tags/text_repair.h"

#include <cstdio>

#include "common/log.h"
#include "common/text.h"
#include "tags/gbk_decoder.h"
#include "tags/misdecoding.h"

namespace vedided::tags {
namespace {

std::string path_text(const std::filesystem::path& path) { return path.string(); }

std::string byte_list(const std::string& bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) out += ", ";
    out += std::to_string(static_cast<unsigned>(static_cast<uint8_t>(bytes[i])));
  }
  out += "]";
  return out;
}

std::string hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char b : bytes) {
    auto u = static_cast<uint8_t>(b);
    out += kDigits[u >> 4];
    out += kDigits[u & 15];
  }
  return out;
}

bool has_replacement(const std::string& s) { return s.find("\xEF\xBF\xBD") != std::string::npos; }

bool above_latin1(std::string_view s) {
  for (size_t pos = 0; pos < s.size();) {
    if (text::decode_utf8(s, pos) > 0xFF) return true;
  }
  return false;
}

// One decoding attempt; the decoded text when it is clean and may replace the original (the
// original does not read as Latin-script writing and the bytes read as Chinese), logging the
// outcome under `label`.
std::optional<std::string> try_decode(const std::string& bytes, bool may_replace,
                                      std::string_view label, std::string_view field,
                                      std::string_view original) {
  DecodedText decoded = decode_gbk_bytes(bytes);
  std::string prefix = "[ENCODING] " + std::string(label);
  if (decoded.had_error || has_replacement(decoded.text)) {
    log::error_line(prefix + "解码失败");
    return std::nullopt;
  }
  if (may_replace && looks_clean(decoded.text)) {
    log::error_line(prefix + "解码成功 [" + std::string(field) +
                    "]: " + text::quoted_form(original) + " -> " + text::quoted_form(decoded.text));
    return std::move(decoded.text);
  }
  log::error_line(prefix + "解码后仍包含乱码: " + text::quoted_form(decoded.text));
  return std::nullopt;
}

}  // namespace

bool looks_clean(std::string_view s) {
  size_t counted = 0;
  size_t pos = 0;
  while (pos < s.size()) {
    char32_t c = text::decode_utf8(s, pos);
    if (c >= 0xA1 && c <= 0xFF) ++counted;
  }
  return counted * 10 <= s.size();
}

std::string normalize_tag_text(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  bool pending_space = false;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    char32_t c = text::decode_utf8(s, pos);
    bool control = (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || (c >= 0x7F && c <= 0x9F);
    if (control || text::is_white_space(c)) {
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out += ' ';
    pending_space = false;
    out.append(s.substr(start, pos - start));
  }
  return out;
}

std::string repair_text(std::string_view trimmed, std::string_view field,
                        const std::filesystem::path& path) {
  // A character above U+00FF was never one byte of a mis-decoded byte string.
  if (looks_clean(trimmed) || above_latin1(trimmed)) return normalize_tag_text(trimmed);

  log::error_line("[ENCODING] 检测到乱码 [" + std::string(field) +
                  "] 文件: " + text::quoted_form(path_text(path)));
  log::error_line("[ENCODING] 原始文本 (len=" + std::to_string(trimmed.size()) +
                  "): " + text::quoted_form(trimmed));
  std::string bytes;
  size_t pos = 0;
  while (pos < trimmed.size()) bytes += static_cast<char>(text::decode_utf8(trimmed, pos));
  log::error_line("[ENCODING] 字节序列 (len=" + std::to_string(bytes.size()) +
                  "): " + byte_list(bytes));
  log::error_line("[ENCODING] 字节序列 (hex): " + hex(bytes));

  // A correct name with a few accented letters may decode without error too ("Björk" as
  // "Bj鰎k"): a reading replaces the text only when the text does not read as Latin-script
  // writing and the bytes read as Chinese.
  const bool may_replace = !reads_as_latin_script(trimmed) && reads_as_gbk_chinese(bytes);
  // GBK's decoder is the gb18030 decoder, so both attempts decode alike; each logs as itself.
  for (std::string_view label : {"GBK", "GB18030"}) {
    if (auto fixed = try_decode(bytes, may_replace, label, field, trimmed)) {
      return normalize_tag_text(*fixed);
    }
  }
  log::error_line("[ENCODING] 无法修复，返回原文本");
  return normalize_tag_text(trimmed);
}

std::optional<std::string> first_text(const TagFields& tag, std::span<const ItemKey> keys) {
  for (ItemKey key : keys) {
    std::optional<std::string> value = tag.text(key);
    if (!value) continue;
    std::string_view trimmed = text::trim_white_space(*value);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> repair_mojibake(const TagFields& tag, std::span<const ItemKey> keys,
                                           std::string_view field,
                                           const std::filesystem::path& path) {
  std::optional<std::string> text = first_text(tag, keys);
  if (!text) return std::nullopt;
  return repair_text(*text, field, path);
}

std::optional<uint32_t> parse_track_number(std::string_view s) {
  s = text::trim_white_space(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(value);
}

}  // namespace vedided::tags
