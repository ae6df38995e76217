// Library files as the media server and the music scheme serve them: the path check against the
// library root, then the open beneath it, non-blocking and regular-files-only. Thread-safe;
// failures come back as values naming the failed step, with the system's error text for
// diagnostics.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/http_server/server.h"
#include "common/open_file.h"
#include "common/result.h"

namespace vedided::media {

// The library root in canonical form, or nothing while it is unset (a poisoned lock reads as
// unset). Called once per request, from the thread serving it.
using LibraryRootProvider = std::function<std::optional<std::filesystem::path>()>;

enum class PathStep { kNone, kCanonicalize, kRootUnset, kOutsideRoot };

struct ResolvedPath {
  PathStep failed = PathStep::kNone;  // kNone: `canonical` lies under `root`
  std::filesystem::path canonical;
  std::filesystem::path root;
  std::string error;  // the canonicalisation's error text
};

// Canonicalises a decoded request path (a relative one against the working directory, links
// resolved, so a link out of the root is judged by where it leads), then checks it against the
// root component by component. A path holding a NUL byte fails canonicalisation.
ResolvedPath resolve_under_root(std::string_view decoded_path, const LibraryRootProvider& root);

// Opens the resolved file (failed == kNone) beneath its root, non-blocking and regular files
// only: a link swapped into the path after the check cannot lead the open out of the root.
fs::OpenOutcome open_library_file(const ResolvedPath& resolved);

// Reads one byte at `offset` to learn whether the file can be read there.
Status probe_read(const fs::OpenFile& file, uint64_t offset);

// A span of an open file that a response sends as its body.
using FileBody = http_server::FileBody;

// Reads the next min(capacity, body.length) bytes into `buf` and advances the span. Fails with
// the system's text on a read error, or when the file ends before the span does.
Result<size_t> read_next_chunk(FileBody& body, char* buf, size_t capacity);

}  // namespace vedided::media
