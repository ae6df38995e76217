#include "host/gtk/app_assets.h"

#include "app/embedded_assets.h"
#include "host/gtk/app_config.h"

namespace vedided::host::gtk {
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

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "application/octet-stream";
  std::string_view extension = name.substr(dot + 1);
  for (const TypeByExtension& t : kTypes) {
    if (iequals(t.extension, extension)) return t.type;
  }
  return "application/octet-stream";
}

bool is_app_page_uri(std::string_view uri) { return uri.starts_with(kAppOriginPrefix); }

AssetAnswer answer_asset_request(std::string_view uri) {
  AssetAnswer answer;
  if (!is_app_page_uri(uri)) return answer;
  std::string_view path = uri.substr(kAppOriginPrefix.size() - 1);  // keeps the leading '/'
  path = path.substr(0, path.find_first_of("?#"));
  const app::EmbeddedAsset* asset = app::find_embedded_asset(path);
  if (asset == nullptr) return answer;
  answer.status = 200;
  answer.content_type = content_type_for(path);
  answer.bytes = asset->bytes;
  return answer;
}

}  // namespace vedided::host::gtk
