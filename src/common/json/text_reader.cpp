// The text side of the reader: RapidJSON's iterative SAX parser (numbers as their text, converted
// with std::from_chars) feeds the ReadContext; syntax errors and positions are put into the
// reader's words. The text is checked to be UTF-8 in one pass before parsing, which lets the parser
// scan strings 16 bytes at a time.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#if defined(__ARM_NEON) && !defined(RAPIDJSON_NEON)
#define RAPIDJSON_NEON
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/json/numbers.h"
#include "common/json/read.h"

namespace vedided::json {

namespace {

// A byte stream over the text that never reads past its end (the text need not be NUL-terminated).
class BoundedStream {
 public:
  using Ch = char;
  BoundedStream(const char* data, std::size_t size) : begin_(data), cur_(data), end_(data + size) {}
  Ch Peek() const { return cur_ < end_ ? *cur_ : '\0'; }
  Ch Take() { return cur_ < end_ ? *cur_++ : '\0'; }
  std::size_t Tell() const { return static_cast<std::size_t>(cur_ - begin_); }
  Ch* PutBegin() { return nullptr; }
  void Put(Ch) {}
  void Flush() {}
  std::size_t PutEnd(Ch*) { return 0; }

 private:
  const char* begin_;
  const char* cur_;
  const char* end_;
};

// Events of the iterative parser, with the offsets the reader's errors refer to: after a scalar or
// key, at the opening bracket (the parser reports it before taking it), at the closing bracket.
// Numbers arrive as their text and are converted here; the text is taken from `source`, the
// caller's own bytes, at the place the parser stands.
template <class Stream>
class Handler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, Handler<Stream>> {
 public:
  Handler(ReadContext& ctx, const Stream& is, std::string_view source)
      : ctx_(ctx), is_(is), source_(source) {}

  bool Default() { return false; }  // the typed number events never come with raw numbers
  bool Null() { return scalar(Scalar{}, ReadContext::At::kEnd); }
  bool Bool(bool b) {
    Scalar s;
    s.kind = Scalar::Kind::kBool;
    s.boolean = b;
    return scalar(s, ReadContext::At::kEnd);
  }
  bool RawNumber(const char*, rapidjson::SizeType len, bool) {
    // Streams that the parser copies while it reads a number still stand at its start.
    const std::size_t end = kCopied ? is_.Tell() + len : is_.Tell();
    ctx_.set_event(end, ReadContext::At::kEnd);
    Scalar s;
    if (!number_from_text(source_.substr(end - len, len), s)) {
      return ctx_.fail("number out of range");
    }
    return ctx_.on_scalar(s);
  }
  bool String(const char* str, rapidjson::SizeType len, bool) {
    ctx_.set_event(is_.Tell(), kStringAt);
    if (!surrogate_free(str, len)) return false;
    Scalar s;
    s.kind = Scalar::Kind::kString;
    s.text = std::string_view(str, len);
    return ctx_.on_scalar(s);
  }
  bool StartObject() { return begin(true); }
  bool Key(const char* str, rapidjson::SizeType len, bool) {
    ctx_.set_event(is_.Tell(), kStringAt);
    if (!surrogate_free(str, len)) return false;
    return ctx_.on_key(std::string_view(str, len));
  }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool StartArray() { return begin(false); }
  bool EndArray(rapidjson::SizeType) { return end(); }

 private:
  // Streams that the parser copies while it reads a string still stand at its opening quote.
  static constexpr bool kCopied = rapidjson::StreamTraits<Stream>::copyOptimization != 0;
  static constexpr ReadContext::At kStringAt =
      kCopied ? ReadContext::At::kString : ReadContext::At::kEnd;

  // The parser decodes a "\uDC00"-"\uDFFF" escape that no leading surrogate precedes into the
  // three bytes of a surrogate, which are not UTF-8. The text itself holds none (it was checked),
  // so such bytes in a decoded string come from an escape, which is refused where it stands.
  bool surrogate_free(const char* str, std::size_t len) {
    const auto* p = reinterpret_cast<const unsigned char*>(str);
    for (const void* hit; (hit = std::memchr(p, 0xED, len)) != nullptr;) {
      const std::size_t at = static_cast<const unsigned char*>(hit) - p;
      if (at + 1 < len && p[at + 1] >= 0xA0) {
        ctx_.set_event(lone_trailing_escape(), ReadContext::At::kEnd);
        return ctx_.fail("lone leading surrogate in hex escape");
      }
      p += at + 1;
      len -= at + 1;
    }
    return true;
  }

  // The offset just after the backslash of the first lone trailing surrogate escape of the string
  // the parser just read.
  std::size_t lone_trailing_escape() const {
    std::size_t i = kCopied ? is_.Tell() : string_start(is_.Tell());
    for (++i; i < source_.size() && source_[i] != '"'; ++i) {
      if (source_[i] != '\\') continue;
      if (source_[++i] != 'u') continue;
      unsigned unit = 0;
      std::from_chars(source_.data() + i + 1, source_.data() + i + 5, unit, 16);
      if (unit >= 0xDC00 && unit <= 0xDFFF) return i;
      i += 4;
      if (unit >= 0xD800 && unit <= 0xDBFF) i += 6;  // the pair's second half
    }
    return i;
  }

  // The opening quote of the string that ends just before `after`: the nearest earlier quote that
  // an even run of backslashes precedes.
  std::size_t string_start(std::size_t after) const {
    std::size_t i = after - 1;  // the closing quote
    while (i-- > 0) {
      if (source_[i] != '"') continue;
      std::size_t slashes = 0;
      while (slashes < i && source_[i - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return i;
    }
    return 0;
  }

  bool scalar(const Scalar& s, ReadContext::At at) {
    ctx_.set_event(is_.Tell(), at);
    return ctx_.on_scalar(s);
  }
  bool begin(bool object) {
    ctx_.set_event(is_.Tell(), ReadContext::At::kBracket);
    return ctx_.on_begin(object);
  }
  bool end() {
    ctx_.set_event(is_.Tell(), ReadContext::At::kBracket);
    return ctx_.on_end();
  }

  ReadContext& ctx_;
  const Stream& is_;
  std::string_view source_;
};

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The syntax error's text and the position it refers to.
void syntax_error(std::string_view text, rapidjson::ParseErrorCode code, std::size_t offset,
                  std::string& message, std::size_t& pos) {
  using namespace rapidjson;
  const bool at_eof = offset >= text.size();
  if (at_eof) {
    pos = text.size();
    switch (code) {
      case kParseErrorObjectMissName:
      case kParseErrorObjectMissColon:
      case kParseErrorObjectMissCommaOrCurlyBracket:
        message = "EOF while parsing an object";
        break;
      case kParseErrorArrayMissCommaOrSquareBracket:
        message = "EOF while parsing a list";
        break;
      case kParseErrorStringUnicodeEscapeInvalidHex:
      case kParseErrorStringUnicodeSurrogateInvalid:
      case kParseErrorStringEscapeInvalid:
      case kParseErrorStringMissQuotationMark:
      case kParseErrorStringInvalidEncoding:
        message = "EOF while parsing a string";
        break;
      default:
        message = "EOF while parsing a value";
        break;
    }
    return;
  }
  pos = offset + 1;
  const char c = text[offset];
  switch (code) {
    case kParseErrorValueInvalid:
    case kParseErrorObjectMissName: {
      // "[1,]" and "{"a":1,}" stop at the closing bracket after a comma.
      std::size_t back = offset;
      while (back > 0 && is_space(text[back - 1])) --back;
      if ((c == ']' || c == '}') && back > 0 && text[back - 1] == ',') {
        message = "trailing comma";
      } else if (code == kParseErrorObjectMissName) {
        message = "key must be a string";
      } else if (c == 'n' || c == 't' || c == 'f') {
        message = "expected ident";
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        message = "invalid number";
      } else {
        message = "expected value";
      }
      break;
    }
    case kParseErrorObjectMissColon:
      message = "expected `:`";
      break;
    case kParseErrorObjectMissCommaOrCurlyBracket:
      message = "expected `,` or `}`";
      break;
    case kParseErrorArrayMissCommaOrSquareBracket:
      message = "expected `,` or `]`";
      break;
    case kParseErrorStringMissQuotationMark:
    case kParseErrorStringEscapeInvalid:
      if (static_cast<unsigned char>(c) < 0x20) {
        message = "control character (\\u0000-\\u001F) found while parsing a string";
      } else {
        message = "invalid escape";
      }
      break;
    case kParseErrorStringUnicodeEscapeInvalidHex:
      message = "invalid escape";
      break;
    case kParseErrorStringUnicodeSurrogateInvalid:
      message = "lone leading surrogate in hex escape";
      break;
    case kParseErrorStringInvalidEncoding:
      message = "invalid unicode code point";
      break;
    case kParseErrorNumberTooBig: {
      // Reported where the number ends.
      std::size_t end = offset;
      while (end < text.size() &&
             std::string_view("0123456789+-.eE").find(text[end]) != std::string_view::npos) {
        ++end;
      }
      message = "number out of range";
      pos = end;
      break;
    }
    case kParseErrorNumberMissFraction:
    case kParseErrorNumberMissExponent:
      message = "invalid number";
      break;
    default:
      message = "expected value";
      break;
  }
}

std::string position_suffix(std::string_view text, std::size_t pos) {
  if (pos > text.size()) pos = text.size();
  std::size_t line = 1;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < pos; ++i) {
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(pos - line_start);
}

// What one pass over the text finds before parsing.
struct Prescan {
  // The offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
  // forms, surrogates and code points above U+10FFFF included), or npos.
  std::size_t invalid_utf8 = std::string_view::npos;
  // Whether a byte from 0x18 to 0x1F occurs. The parser's 16-byte string scan lets 0x1A-0x1F
  // through, so such a text is parsed byte by byte.
  bool late_control = false;
};

bool has_late_control(std::uint64_t ascii_word) {
  // Bytes from 0x18 to 0x1F become 0 to 7; a borrow into a byte's top bit finds them.
  const std::uint64_t x = ascii_word ^ 0x1818181818181818ull;
  return ((x - 0x0808080808080808ull) & ~x & 0x8080808080808080ull) != 0;
}

Prescan prescan(std::string_view text) {
  Prescan out;
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        out.late_control = out.late_control || has_late_control(word);
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
      out.late_control = out.late_control || (c >= 0x18 && c <= 0x1F);
      ++i;
      continue;
    }
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      if (c == 0xE0) lo = 0xA0;
      if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      if (c == 0xF0) lo = 0x90;
      if (c == 0xF4) hi = 0x8F;
    } else {
      out.invalid_utf8 = i;
      return out;
    }
    if (i + len > n || p[i + 1] < lo || p[i + 1] > hi) {
      out.invalid_utf8 = i;
      return out;
    }
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) {
        out.invalid_utf8 = i;
        return out;
      }
    }
    i += len;
  }
  return out;
}

bool is_number_byte(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser refuses some numbers that are in range as too big (a zero with a large exponent such
// as 0e400, a 309-digit integer part near the largest double). From `from` on, every number is
// rewritten in place with the same length and shape but digits the parser accepts: a nonzero
// integer part becomes 1 followed by zeros, exponent digits become zeros. The handler takes each
// number's value from the original text, so only the parser's own checks see the new digits.
void neutralize_numbers(std::string& text, std::size_t from) {
  const std::size_t n = text.size();
  std::size_t i = from;
  while (i < n) {
    const char c = text[i];
    if (c == '"') {
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      ++i;
      continue;
    }
    if (c != '-' && (c < '0' || c > '9')) {
      ++i;
      continue;
    }
    if (c == '-') ++i;
    if (i < n && text[i] >= '1' && text[i] <= '9') {
      text[i++] = '1';
      for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i) text[i] = '0';
    }
    bool exponent = false;
    for (; i < n && is_number_byte(text[i]); ++i) {
      if (text[i] == 'e' || text[i] == 'E') exponent = true;
      if (exponent && text[i] >= '0' && text[i] <= '9') text[i] = '0';
    }
  }
}

enum class Outcome { kDone, kFailed, kNumberTooBig };

template <class Stream>
Outcome parse(std::string_view source, Stream& is, Target root, const ReadOptions& options,
              std::string& error, std::size_t& too_big_at) {
  ReadContext ctx(root, /*from_text=*/true, options);
  ctx.set_text(source);
  std::string message;
  std::size_t pos = 0;
  Handler<Stream> handler(ctx, is, source);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag |
                              rapidjson::kParseNumbersAsStringsFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(is, handler);
  if (result.IsError()) {
    if (ctx.failed()) {
      message = ctx.error();
      pos = ctx.error_pos();
    } else {
      if (result.Code() == rapidjson::kParseErrorNumberTooBig) {
        too_big_at = result.Offset();
        return Outcome::kNumberTooBig;
      }
      syntax_error(source, result.Code(), result.Offset(), message, pos);
    }
  } else {
    std::size_t i = is.Tell();
    while (i < source.size() && is_space(source[i])) ++i;
    if (i == source.size()) return Outcome::kDone;
    message = "trailing characters";
    pos = i + 1;
  }
  error = message + position_suffix(source, pos);
  return Outcome::kFailed;
}

// `parsed` is `source` or a copy of it of the same length with its numbers neutralized.
Outcome parse_either(std::string_view source, std::string_view parsed, bool fast_scan, Target root,
                     const ReadOptions& options, std::string& error, std::size_t& too_big_at) {
  if (fast_scan) {
    // The parser's fast string scan needs the terminating NUL; an embedded NUL ends the parse
    // early and is then reported like any other stray byte.
    rapidjson::StringStream is(parsed.data());
    return parse(source, is, root, options, error, too_big_at);
  }
  BoundedStream is(parsed.data(), parsed.size());
  return parse(source, is, root, options, error, too_big_at);
}

}  // namespace

bool read_text_into(std::string_view text, bool nul_terminated, Target root,
                    const ReadOptions& options, std::string& error, ResetFn reset) {
  const Prescan scan = prescan(text);
  if (scan.invalid_utf8 != std::string_view::npos) {
    error = "invalid unicode code point" + position_suffix(text, scan.invalid_utf8 + 1);
    return false;
  }
  std::size_t too_big_at = 0;
  const Outcome first = parse_either(text, text, nul_terminated && !scan.late_control, root,
                                     options, error, too_big_at);
  if (first != Outcome::kNumberTooBig) return first == Outcome::kDone;

  // Once more over neutralized numbers (a copy, NUL-terminated); a number that the parser still
  // refuses is out of range.
  std::string parsed(text);
  neutralize_numbers(parsed, too_big_at);
  reset(root.obj);
  const Outcome second =
      parse_either(text, parsed, !scan.late_control, root, options, error, too_big_at);
  if (second != Outcome::kNumberTooBig) return second == Outcome::kDone;
  std::string message;
  std::size_t pos = 0;
  syntax_error(text, rapidjson::kParseErrorNumberTooBig, too_big_at, message, pos);
  error = message + position_suffix(text, pos);
  return false;
}

}  // namespace vedided::json
