// The text side of the reader: RapidJSON's iterative SAX parser (full-precision numbers) feeds the
// ReadContext; syntax errors and positions are put into the reader's words. The text is checked to
// be UTF-8 in one pass before parsing, which lets the parser scan strings 16 bytes at a time.
#if defined(__SSE2__) && !defined(RAPIDJSON_SSE2)
#define RAPIDJSON_SSE2
#endif
#if defined(__ARM_NEON) && !defined(RAPIDJSON_NEON)
#define RAPIDJSON_NEON
#endif
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include <cstring>

#include <string>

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
template <class Stream>
class Handler {
 public:
  Handler(ReadContext& ctx, const Stream& is) : ctx_(ctx), is_(is) {}

  bool Null() { return scalar(Scalar{}, ReadContext::At::kEnd); }
  bool Bool(bool b) {
    Scalar s;
    s.kind = Scalar::Kind::kBool;
    s.boolean = b;
    return scalar(s, ReadContext::At::kEnd);
  }
  bool Int(int i) {
    // "-0" is the only negative-signed text that arrives as 0; it is a float, -0.0.
    if (i == 0) return Double(-0.0);
    return negative(i);
  }
  bool Uint(unsigned u) { return unsigned_value(u); }
  bool Int64(std::int64_t i) { return negative(i); }
  bool Uint64(std::uint64_t u) { return unsigned_value(u); }
  bool Double(double d) {
    Scalar s;
    s.kind = Scalar::Kind::kDouble;
    s.real = d;
    return scalar(s, kNumberAt);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* str, rapidjson::SizeType len, bool) {
    Scalar s;
    s.kind = Scalar::Kind::kString;
    s.text = std::string_view(str, len);
    return scalar(s, kCopied ? ReadContext::At::kString : ReadContext::At::kEnd);
  }
  bool StartObject() { return begin(true); }
  bool Key(const char* str, rapidjson::SizeType len, bool) {
    ctx_.set_event(is_.Tell(), kCopied ? ReadContext::At::kString : ReadContext::At::kEnd);
    return ctx_.on_key(std::string_view(str, len));
  }
  bool EndObject(rapidjson::SizeType) { return end(); }
  bool StartArray() { return begin(false); }
  bool EndArray(rapidjson::SizeType) { return end(); }

 private:
  bool unsigned_value(std::uint64_t u) {
    Scalar s;
    s.kind = Scalar::Kind::kUint;
    s.uint = u;
    return scalar(s, kNumberAt);
  }
  bool negative(std::int64_t i) {
    Scalar s;
    s.kind = Scalar::Kind::kInt;
    s.sint = i;
    return scalar(s, kNumberAt);
  }
  // Streams that the parser copies while it reads a string or number still stand at its start when
  // the event arrives.
  static constexpr bool kCopied = rapidjson::StreamTraits<Stream>::copyOptimization != 0;
  static constexpr ReadContext::At kNumberAt =
      kCopied ? ReadContext::At::kNumber : ReadContext::At::kEnd;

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

// The offset of the first byte that does not belong to a well-formed UTF-8 sequence (overlong
// forms, surrogates and code points above U+10FFFF included), or npos.
std::size_t find_invalid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ull) == 0) {
        i += 8;
        continue;
      }
    }
    const unsigned char c = p[i];
    if (c < 0x80) {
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
      return i;
    }
    if (i + len > n) return i;
    if (p[i + 1] < lo || p[i + 1] > hi) return i;
    for (std::size_t k = 2; k < len; ++k) {
      if ((p[i + k] & 0xC0) != 0x80) return i;
    }
    i += len;
  }
  return std::string_view::npos;
}

template <class Stream>
bool parse(std::string_view text, Stream& is, Target root, const ReadOptions& options,
           std::string& error) {
  ReadContext ctx(root, /*from_text=*/true, options);
  ctx.set_text(text);
  std::string message;
  std::size_t pos = 0;
  const std::size_t bad = find_invalid_utf8(text);
  if (bad != std::string_view::npos) {
    error = "invalid unicode code point" + position_suffix(text, bad + 1);
    return false;
  }
  Handler<Stream> handler(ctx, is);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag |
                              rapidjson::kParseStopWhenDoneFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(is, handler);
  if (result.IsError()) {
    if (ctx.failed()) {
      message = ctx.error();
      pos = ctx.error_pos();
    } else {
      syntax_error(text, result.Code(), result.Offset(), message, pos);
    }
  } else {
    std::size_t i = is.Tell();
    while (i < text.size() && is_space(text[i])) ++i;
    if (i == text.size()) return true;
    message = "trailing characters";
    pos = i + 1;
  }
  error = message + position_suffix(text, pos);
  return false;
}

}  // namespace

bool read_text_into(std::string_view text, bool nul_terminated, Target root,
                    const ReadOptions& options, std::string& error) {
  if (nul_terminated) {
    // The parser's fast string scan needs the terminating NUL; an embedded NUL ends the parse
    // early and is then reported like any other stray byte.
    rapidjson::StringStream is(text.data());
    return parse(text, is, root, options, error);
  }
  BoundedStream is(text.data(), text.size());
  return parse(text, is, root, options, error);
}

}  // namespace vedided::json
