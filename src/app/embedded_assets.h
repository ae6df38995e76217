// The page's built files, compiled into the executable (stored compressed, decompressed once on
// first use). Read-only, usable from any thread.
#pragma once

#include <span>
#include <string_view>

namespace vedided::app {

struct EmbeddedAsset {
  std::string_view path;    // relative to the page folder, '/' separators, e.g. "index.html"
  std::string_view bytes;   // the file's content, decompressed
  std::size_t stored_size;  // bytes it takes in the executable
};

// Every embedded file, sorted by path. A file whose stored bytes fail to decompress (a damaged
// build) is left out and logged.
std::span<const EmbeddedAsset> embedded_assets();

// The file at `path` (a leading '/' is ignored), or nullptr.
const EmbeddedAsset* find_embedded_asset(std::string_view path);

// The content type of an asset by its extension (ASCII case ignored); application/octet-stream
// for anything unknown.
std::string_view asset_content_type(std::string_view path);

}  // namespace vedided::app
