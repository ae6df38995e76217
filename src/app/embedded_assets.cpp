/*
 * Serves the page's files from memory. The first call to embedded_assets decompresses everything
 * into a static that owns the bytes and a table of views into them; later calls, including those
 * from find_embedded_asset, reuse that table. Content types are worked out separately, from the
 * path text alone.
 */
#include "app/embedded_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/compressed_assets.h"
#include "common/log.h"
#include "common/text.h"

namespace vedided::app {
namespace {

struct TypeByExtension {
  std::string_view extension;
  std::string_view type;
};

constexpr TypeByExtension kTypes[] = {
    {"html", "text/html"},       {"htm", "text/html"},    {"js", "text/javascript"},
    {"mjs", "text/javascript"},  {"css", "text/css"},     {"json", "application/json"},
    {"map", "application/json"}, {"png", "image/png"},    {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},      {"gif", "image/gif"},    {"webp", "image/webp"},
    {"svg", "image/svg+xml"},    {"ico", "image/x-icon"}, {"woff", "font/woff"},
    {"woff2", "font/woff2"},     {"ttf", "font/ttf"},     {"otf", "font/otf"},
    {"txt", "text/plain"},       {"md", "text/markdown"}, {"wasm", "application/wasm"},
};

// The views in `table` point into the strings in `contents`, so both must live together and
// `contents` must not change once filled.
struct DecodedAssets {
  std::vector<std::string> contents;
  std::vector<EmbeddedAsset> table;
};

DecodedAssets decode_all() {
  DecodedAssets out;
  auto stored = compressed_assets();
  // Needed for correctness, not just speed: growing the vector would move the strings, and a short
  // one stored inside its own object would leave its view dangling.
  out.contents.reserve(stored.size());
  for (const CompressedAsset& a : stored) {
    std::string bytes(a.size, '\0');
    // Passed in as the buffer's capacity and set by the decoder to the bytes written, so a file
    // shorter than its recorded size is rejected too.
    size_t decoded = bytes.size();
    BrotliDecoderResult r =
        BrotliDecoderDecompress(a.stored.size(), reinterpret_cast<const uint8_t*>(a.stored.data()),
                                &decoded, reinterpret_cast<uint8_t*>(bytes.data()));
    if (r != BROTLI_DECODER_RESULT_SUCCESS || decoded != a.size) {
      log::error_line("embedded asset " + std::string(a.path) + " does not decompress");
      continue;
    }
    out.contents.push_back(std::move(bytes));
    // The view is taken from the string in its final place, after the push.
    out.table.push_back({a.path, out.contents.back(), a.stored.size()});
  }
  return out;
}

}  // namespace

std::span<const EmbeddedAsset> embedded_assets() {
  // Decoded once, on first use; thread-safe through the static's initialisation.
  static const DecodedAssets assets = decode_all();
  return assets.table;
}

std::string_view asset_content_type(std::string_view path) {
  size_t slash = path.rfind('/');
  // Folders are cut off first so a dot in a folder name is not taken for an extension:
  // "v1.2/readme" has none.
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  // A leading dot alone, as in ".css", marks a hidden name, not an extension.
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view extension = name.substr(dot + 1);
  for (const TypeByExtension& t : kTypes) {
    if (text::ascii_iequals(t.extension, extension)) return t.type;
  }
  return "application/octet-stream";
}

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto assets = embedded_assets();
  // The binary search relies on the table being sorted by path; decode_all keeps the stored order,
  // even when it skips an entry.
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace vedided::app
