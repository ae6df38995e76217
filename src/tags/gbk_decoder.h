// Decoding of GBK/gb18030 bytes the way the WHATWG Encoding Standard decodes a byte stream whose
// fallback encoding is GBK: a byte-order mark selects UTF-8, UTF-16LE or UTF-16BE instead and is
// dropped; otherwise the gb18030 decoder runs (GBK's decoder is gb18030's). Malformed input becomes
// U+FFFD and is reported. Two- and four-byte mappings come from ICU's GB18030 table. Any thread.
#pragma once

#include <string>
#include <string_view>

namespace vedided::tags {

struct DecodedText {
  std::string text;  // UTF-8
  bool had_error = false;
};

DecodedText decode_gbk_bytes(std::string_view bytes);

}  // namespace vedided::tags
