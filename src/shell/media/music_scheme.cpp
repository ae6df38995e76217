#include "shell/media/music_scheme.h"

#include <optional>
#include <string_view>

#include "shell/media/http_message.h"
#include "shell/media/media_types.h"
#include "shell/media/query.h"

namespace vedided::media {
namespace {

MusicResponse bare(int status) {
  MusicResponse r;
  r.status = status;
  r.body = std::string();
  return r;
}

// The undecoded value of the first pair whose raw key is exactly "path".
std::optional<std::string_view> first_raw_path(std::string_view uri) {
  size_t question = uri.find('?');
  std::string_view query =
      question == std::string_view::npos ? std::string_view() : uri.substr(question + 1);
  while (true) {
    size_t amp = query.find('&');
    std::string_view pair = query.substr(0, amp);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == "path") return pair.substr(eq + 1);
    if (amp == std::string_view::npos) return std::nullopt;
    query.remove_prefix(amp + 1);
  }
}

// A Range value counts only when it is visible ASCII and tabs.
bool usable_header_value(std::string_view v) {
  for (unsigned char c : v) {
    if (c != '\t' && (c < 32 || c > 126)) return false;
  }
  return true;
}

std::optional<std::string_view> range_value(const HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (ascii_iequals(name, "Range")) {
      if (!usable_header_value(value)) return std::nullopt;
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

}  // namespace

MusicResponse serve_music_uri(const MusicRequest& request, const LibraryRootProvider& root) {
  auto raw_path = first_raw_path(request.uri);
  if (!raw_path) return bare(400);

  ResolvedPath resolved = resolve_under_root(percent_decode(*raw_path), root);
  switch (resolved.failed) {
    case PathStep::kNone:
      break;
    case PathStep::kCanonicalize:
      return bare(404);
    case PathStep::kRootUnset:
    case PathStep::kOutsideRoot:
      return bare(403);
  }

  OpenOutcome opened = open_regular_file(resolved.canonical);
  switch (opened.failed) {
    case OpenStep::kNone:
      break;
    case OpenStep::kOpen:
    case OpenStep::kNotRegular:
      return bare(404);
    case OpenStep::kMetadata:
      return bare(500);
  }

  const uint64_t size = opened.file.size();
  const std::string mime(mime_for_path(resolved.canonical));
  std::optional<ByteRange> span;
  if (auto value = range_value(request.headers)) span = parse_range_header(*value, size);

  MusicResponse r;
  uint64_t offset = span ? span->start : 0;
  uint64_t length = span ? span->end - span->start + 1 : size;
  // An unreadable file gets its 500 before any header is promised.
  if (length > 0 && !probe_read(opened.file, offset).ok()) return bare(500);
  r.headers.emplace_back("Content-Type", mime);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  if (span) {
    r.status = 206;
    r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span->start) + "-" +
                                                std::to_string(span->end) + "/" +
                                                std::to_string(size));
  } else {
    r.status = 200;
  }
  r.headers.emplace_back("Content-Length", std::to_string(length));
  r.body = FileBody{std::move(opened.file), offset, length};
  return r;
}

}  // namespace vedided::media
