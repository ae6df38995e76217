/*
 * Answers a request of the scheme in one pass: take the raw path out of the URI, decode it,
 * resolve it under the root, open it and build a whole or partial reply. The path and range
 * helpers return views into the request, which has to stay alive for the call. A failed step
 * returns a bare status, and a successful one moves the open file's span into the response for the
 * host to stream.
 */
#include "shell/media/music_scheme.h"

#include <optional>
#include <string_view>

#include "common/http_server/http_message.h"
#include "common/text.h"
#include "shell/media/file_reply.h"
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
  // For "x?a=1&path=b%20c" the first round drops "a=1" and the second returns "b%20c". Without a
  // further '&' the pair is the whole rest, and the search ends after it.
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

std::optional<std::string_view> range_value(const http_server::HeaderList& headers) {
  for (const auto& [name, value] : headers) {
    if (text::ascii_iequals(name, "Range")) {
      // The first Range header decides: if its value is unusable, later ones are not tried and the
      // request counts as having no range.
      if (!usable_header_value(value)) return std::nullopt;
      return std::string_view(value);
    }
  }
  return std::nullopt;
}

}  // namespace

MusicResponse serve_music_uri(const MusicRequest& request, const LibraryRootProvider& root) {
  auto raw_path = first_raw_path(request.uri);
  // "path=" yields an empty text, not nothing, so it goes on to be resolved.
  if (!raw_path) return bare(400);

  ResolvedPath resolved = resolve_under_root(percent_decode(*raw_path), root);
  // Both root failures share one status, so the page cannot tell an unset root from a path outside
  // it.
  switch (resolved.failed) {
    case PathStep::kNone:
      break;
    case PathStep::kCanonicalize:
      return bare(404);
    case PathStep::kRootUnset:
    case PathStep::kOutsideRoot:
      return bare(403);
  }

  fs::OpenOutcome opened = open_library_file(resolved);
  switch (opened.failed) {
    case fs::OpenStep::kNone:
      break;
    case fs::OpenStep::kOpen:
    case fs::OpenStep::kNotRegular:
      return bare(404);
    case fs::OpenStep::kMetadata:
      return bare(500);
  }

  const std::string_view mime = mime_for_path(resolved.canonical);
  FileReply file = ranged_file_reply(std::move(opened.file), mime, range_value(request.headers),
                                     FileReplyLayout::kMusicScheme);
  // A reply without a span keeps its status but loses the headers built for it, as every bare
  // answer here has none.
  if (!file.body) return bare(file.status);
  MusicResponse r;
  r.status = file.status;
  r.headers = std::move(file.headers);
  // Switches the variant from its string to the file span, which tells the host adapter to stream.
  r.body = std::move(*file.body);
  return r;
}

}  // namespace vedided::media
