/*
 * Parses request heads and writes response heads. The parser works on views into the caller's
 * buffer, splitting it line by line: request line, then headers, then the decisions on body
 * framing and connection reuse that depend on all headers. It keeps no state, so after kIncomplete
 * the caller passes the whole head again with more bytes added.
 */
#include "common/http_server/http_message.h"

#include <time.h>

#include <cstdio>

#include "common/text.h"

namespace vedided::http_server {
namespace {

bool is_token_char(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  // Setting bit 0x20 folds upper case onto lower, so one range covers both: 'A' (0x41) becomes 'a'
  // (0x61). Bytes from 0x80 up stay out of range.
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

bool is_token(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!is_token_char(c)) return false;
  }
  return true;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// True when the comma-separated header value holds `token` (ASCII case ignored).
bool has_token(std::string_view value, std::string_view token) {
  // Compares whole list elements, so "keep-alive, Close" holds "close" but "closed" does not.
  while (true) {
    size_t comma = value.find(',');
    if (text::ascii_iequals(trim_blanks(value.substr(0, comma)), token)) return true;
    if (comma == std::string_view::npos) return false;
    value.remove_prefix(comma + 1);
  }
}

// Digits only: a sign, a blank or a list such as "5, 5" is refused, and `out` is written only on
// success.
bool parse_length(std::string_view s, uint64_t& out) {
  if (s.empty()) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    uint64_t d = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, so that v * 10 + d cannot wrap: after 1844674407370955161 a final
    // 5 gives exactly UINT64_MAX and passes, while a 6 is refused.
    if (v > (UINT64_MAX - d) / 10) return false;
    v = v * 10 + d;
  }
  out = v;
  return true;
}

// One line ending at LF (a CR before it dropped); false when no LF is in `data` from `pos`.
bool next_line(std::string_view data, size_t& pos, std::string_view& line) {
  size_t lf = data.find('\n', pos);
  if (lf == std::string_view::npos) return false;
  line = data.substr(pos, lf - pos);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  pos = lf + 1;
  return true;
}

}  // namespace

// Returns the first match as a pointer into the list, so it is good only while the list lives
// unchanged.
const std::string* find_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (text::ascii_iequals(n, name)) return &v;
  }
  return nullptr;
}

// `request` and `consumed` are written only on kComplete; `consumed` is then the length of the
// head, blank lines before it included, and the body starts there. Faults in a whole line are
// reported at once, even while the rest of the head is still to come.
ParseStatus parse_request_head(std::string_view data, HttpRequest& request, size_t& consumed,
                               bool accept_chunked) {
  size_t pos = 0;
  std::string_view line;
  // Empty lines before the request line.
  while (true) {
    if (!next_line(data, pos, line)) {
      // The buffer's size matters only while a line end is lacking; body bytes behind a finished
      // head do not count against the limit.
      return data.size() > kMaxRequestHead ? ParseStatus::kHeadTooLarge : ParseStatus::kIncomplete;
    }
    if (!line.empty()) break;
    if (pos > kMaxRequestHead) return ParseStatus::kHeadTooLarge;
  }

  HttpRequest req;
  size_t sp1 = line.find(' ');
  // A missing first blank carries npos over into sp2, so the one test below covers both. In "GET
  // /a HTTP/1.1" the blanks are at 3 and 6, which makes the target the 2 bytes from index 4.
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
  if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
    return ParseStatus::kBadRequest;
  }
  std::string_view method = line.substr(0, sp1);
  std::string_view target = line.substr(sp1 + 1, sp2 - sp1 - 1);
  std::string_view version = line.substr(sp2 + 1);
  if (!is_token(method) || target.empty()) return ParseStatus::kBadRequest;
  // Control characters, such as a tab or a stray CR, are refused; bytes above 127 pass.
  for (unsigned char c : target) {
    if (c <= 32 || c == 127) return ParseStatus::kBadRequest;
  }
  // The shape is checked before the number, so "HTTP/2.0" is an unsupported version but "HTTP/11"
  // is a bad request.
  if (version.size() != 8 || version.substr(0, 5) != "HTTP/" || version[6] != '.' ||
      version[5] < '0' || version[5] > '9' || version[7] < '0' || version[7] > '9') {
    return ParseStatus::kBadRequest;
  }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") return ParseStatus::kVersionUnsupported;
  req.method = std::string(method);
  req.target = std::string(target);

  while (true) {
    if (!next_line(data, pos, line)) {
      return data.size() > kMaxRequestHead ? ParseStatus::kHeadTooLarge : ParseStatus::kIncomplete;
    }
    if (pos > kMaxRequestHead) return ParseStatus::kHeadTooLarge;
    if (line.empty()) break;
    size_t colon = line.find(':');
    // A blank between name and colon also fails here, since it is no token character.
    if (colon == std::string_view::npos || !is_token(line.substr(0, colon))) {
      return ParseStatus::kBadRequest;  // also an obsolete folded line, which starts with a blank
    }
    std::string_view value = trim_blanks(line.substr(colon + 1));
    req.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }

  // Needed beside content_length because 0 is a valid length and cannot stand for "none seen yet".
  bool have_length = false;
  for (const auto& [name, value] : req.headers) {
    if (text::ascii_iequals(name, "Transfer-Encoding")) {
      // Only one coding, chunked, given once: anything else is a coding this server lacks.
      if (!accept_chunked || req.chunked || !text::ascii_iequals(value, "chunked")) {
        return ParseStatus::kNotImplemented;
      }
      req.chunked = true;
    }
    if (text::ascii_iequals(name, "Content-Length")) {
      uint64_t n = 0;
      if (!parse_length(value, n)) return ParseStatus::kBadRequest;
      // Repeated lengths are compared as numbers: "5" twice is accepted, "5" and "6" are not.
      if (have_length && n != req.content_length) return ParseStatus::kBadRequest;
      req.content_length = n;
      have_length = true;
    }
  }
  // Two ways of framing one body: which one the sender meant cannot be known.
  if (req.chunked && have_length) return ParseStatus::kBadRequest;
  const std::string* connection = find_header(req.headers, "Connection");
  // HTTP/1.1 connections stay open unless "close" is given; HTTP/1.0 ones end unless "keep-alive"
  // is. `version` still views the request line here, although `line` has moved on.
  if (version == "HTTP/1.1") {
    req.keep_alive = !(connection && has_token(*connection, "close"));
  } else {
    // A chunked body from an HTTP/1.0 peer is of doubtful framing: the connection ends after it.
    req.keep_alive = !req.chunked && connection && has_token(*connection, "keep-alive");
  }

  request = std::move(req);
  consumed = pos;
  return ParseStatus::kComplete;
}

// Codes not listed get "Unknown", so the status line always has a phrase. The views refer to
// string literals and stay valid.
std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 206:
      return "Partial Content";
    case 400:
      return "Bad Request";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 413:
      return "Payload Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 501:
      return "Not Implemented";
    case 503:
      return "Service Unavailable";
    case 505:
      return "HTTP Version Not Supported";
    default:
      return "Unknown";
  }
}

// The names come from fixed tables, so the process's locale cannot change them. Time 0 would give
// "Thu, 01 Jan 1970 00:00:00 GMT", 29 characters, which fits the buffer.
std::string http_date_now() {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  time_t now = ::time(nullptr);
  struct tm tm {};
  ::gmtime_r(&now, &tm);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday % 7],
                tm.tm_mday, kMonths[tm.tm_mon % 12], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

// The given headers come first, in their order. The list is not searched, so a Content-Length,
// Connection or Date in it would appear again beside the one added here.
std::string response_head(int status, const HeaderList& headers, bool add_empty_length,
                          bool closing) {
  std::string head = "HTTP/1.1 ";
  head += std::to_string(status);
  head += ' ';
  head += reason_phrase(status);
  head += "\r\n";
  for (const auto& [name, value] : headers) {
    head += name;
    head += ": ";
    head += value;
    head += "\r\n";
  }
  if (add_empty_length) head += "Content-Length: 0\r\n";
  if (closing) head += "Connection: close\r\n";
  head += "Date: ";
  head += http_date_now();
  // Ends the Date line and then the head with an empty line, so nothing but the body may be
  // appended after it.
  head += "\r\n\r\n";
  return head;
}

}  // namespace vedided::http_server
