// The page's built files, compiled into the executable. Read-only, usable from any thread.
#pragma once

#include <span>
#include <string_view>

namespace vedided::app {

struct EmbeddedAsset {
  std::string_view path;  // relative to the page folder, '/' separators, e.g. "index.html"
  std::string_view bytes;
};

// Every embedded file, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

// The file at `path` (a leading '/' is ignored), or nullptr.
const EmbeddedAsset* find_embedded_asset(std::string_view path);

// The content type of an asset by its extension (ASCII case ignored); application/octet-stream
// for anything unknown.
std::string_view asset_content_type(std::string_view path);

}  // namespace vedided::app
