// libFuzzer target over the request-head parser of the HTTP server core. Every input is parsed
// with and without chunked bodies accepted. A complete head must parse the same from its own bytes
// alone, every shorter part of it must be incomplete, and what it gives must hold what the parser
// promises: a token method, a target without blanks or controls, values without surrounding
// blanks, and one framing of the body at most.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "common/http_server/http_message.h"

namespace {

using namespace vedided::http_server;

[[noreturn]] void fail(const char* what, std::string_view input) {
  std::fprintf(stderr, "%s: %.*s\n", what, static_cast<int>(input.size()), input.data());
  std::abort();
}

bool same(const HttpRequest& a, const HttpRequest& b) {
  return a.method == b.method && a.target == b.target && a.headers == b.headers &&
         a.keep_alive == b.keep_alive && a.content_length == b.content_length &&
         a.chunked == b.chunked;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

void check_complete(std::string_view data, const HttpRequest& request, size_t consumed,
                    bool accept_chunked) {
  if (consumed == 0 || consumed > data.size()) fail("consumed out of range", data);
  if (consumed > kMaxRequestHead) fail("a head over the bound was taken", data);
  if (data[consumed - 1] != '\n') fail("the head does not end at a line end", data);
  if (request.method.empty() || request.target.empty()) fail("empty method or target", data);
  for (unsigned char c : request.target) {
    if (c <= 32 || c == 127) fail("a blank or control in the target", data);
  }
  for (const auto& [name, value] : request.headers) {
    if (name.empty() || name.find_first_of(" \t:\r\n") != std::string::npos) {
      fail("a header name that is no token", data);
    }
    if (!value.empty() && (blank(value.front()) || blank(value.back()))) {
      fail("a header value with surrounding blanks", data);
    }
    if (value.find('\n') != std::string::npos) fail("a line end inside a header value", data);
  }
  if (request.chunked && !accept_chunked) fail("chunked taken when it is not accepted", data);
  if (request.chunked && request.content_length != 0) fail("two framings of one body", data);

  // The head alone gives the same request.
  const std::string_view head = data.substr(0, consumed);
  HttpRequest again;
  size_t again_consumed = 0;
  if (parse_request_head(head, again, again_consumed, accept_chunked) != ParseStatus::kComplete ||
      again_consumed != consumed || !same(again, request)) {
    fail("the head alone parses differently", data);
  }
  // Any shorter part of it is not yet a head, wherever the bytes happened to be cut.
  for (size_t cut : {consumed - 1, consumed / 2, static_cast<size_t>(data[0]) % consumed}) {
    HttpRequest part;
    size_t part_consumed = 0;
    const ParseStatus status =
        parse_request_head(head.substr(0, cut), part, part_consumed, accept_chunked);
    if (status != ParseStatus::kIncomplete) fail("a cut head is not incomplete", data);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The parser reads the fuzzer's own buffer, which ends exactly with the input, so that a read
  // past its end is caught.
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  ParseStatus statuses[2];
  for (const bool accept_chunked : {false, true}) {
    HttpRequest request;
    size_t consumed = 0;
    const ParseStatus status = parse_request_head(input, request, consumed, accept_chunked);
    statuses[accept_chunked] = status;
    if (status == ParseStatus::kComplete) check_complete(input, request, consumed, accept_chunked);
    if (status == ParseStatus::kHeadTooLarge && size <= kMaxRequestHead) {
      fail("a head within the bound called too large", input);
    }
  }
  // Accepting chunked bodies changes only what a Transfer-Encoding makes of the head.
  if (statuses[0] != statuses[1] && statuses[0] != ParseStatus::kNotImplemented) {
    fail("accepting chunked bodies changed another answer", input);
  }
  return 0;
}
