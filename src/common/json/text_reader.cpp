// The text side of the reader: RapidJSON's iterative SAX parser (full-precision numbers, UTF-8
// validated) feeds the ReadContext; syntax errors and positions are put into the reader's words.
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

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
class Handler {
 public:
  Handler(ReadContext& ctx, const BoundedStream& is) : ctx_(ctx), is_(is) {}

  bool Null() { return scalar(Scalar{}); }
  bool Bool(bool b) {
    Scalar s;
    s.kind = Scalar::Kind::kBool;
    s.boolean = b;
    return scalar(s);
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
    return scalar(s);
  }
  bool RawNumber(const char*, rapidjson::SizeType, bool) { return false; }
  bool String(const char* str, rapidjson::SizeType len, bool) {
    Scalar s;
    s.kind = Scalar::Kind::kString;
    s.text = std::string_view(str, len);
    return scalar(s);
  }
  bool StartObject() { return begin(true); }
  bool Key(const char* str, rapidjson::SizeType len, bool) {
    const std::size_t pos = is_.Tell();
    ctx_.set_positions(pos, prev_end_);
    prev_end_ = pos;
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
    return scalar(s);
  }
  bool negative(std::int64_t i) {
    Scalar s;
    s.kind = Scalar::Kind::kInt;
    s.sint = i;
    return scalar(s);
  }
  bool scalar(const Scalar& s) {
    const std::size_t pos = is_.Tell();
    ctx_.set_positions(pos, prev_end_);
    prev_end_ = pos;
    return ctx_.on_scalar(s);
  }
  bool begin(bool object) {
    const std::size_t pos = is_.Tell();
    ctx_.set_positions(pos, prev_end_);
    prev_end_ = pos + 1;
    return ctx_.on_begin(object);
  }
  bool end() {
    const std::size_t pos = is_.Tell();
    ctx_.set_positions(pos, prev_end_);
    prev_end_ = pos + 1;
    return ctx_.on_end();
  }

  ReadContext& ctx_;
  const BoundedStream& is_;
  std::size_t prev_end_ = 0;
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

}  // namespace

bool read_text_into(std::string_view text, Target root, const ReadOptions& options,
                    std::string& error) {
  ReadContext ctx(root, /*from_text=*/true, options);
  ctx.set_text(text);
  BoundedStream is(text.data(), text.size());
  Handler handler(ctx, is);
  rapidjson::Reader reader;
  constexpr unsigned kFlags = rapidjson::kParseIterativeFlag | rapidjson::kParseFullPrecisionFlag |
                              rapidjson::kParseStopWhenDoneFlag |
                              rapidjson::kParseValidateEncodingFlag;
  const rapidjson::ParseResult result = reader.Parse<kFlags>(is, handler);
  std::string message;
  std::size_t pos = 0;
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

}  // namespace vedided::json
