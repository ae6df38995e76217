/*
 * Maps a page address to an embedded asset, answering 404 unless both the origin and the path
 * match.
 */
#include "host/gtk/app_assets.h"

#include "app/embedded_assets.h"
#include "host/gtk/app_config.h"

namespace vedided::host::gtk {
bool is_app_page_uri(std::string_view uri) { return uri.starts_with(kAppOriginPrefix); }

AssetAnswer answer_asset_request(std::string_view uri) {
  AssetAnswer answer;
  if (!is_app_page_uri(uri)) return answer;
  std::string_view path = uri.substr(kAppOriginPrefix.size() - 1);  // keeps the leading '/'
  path = path.substr(0, path.find_first_of("?#"));
  const app::EmbeddedAsset* asset = app::find_embedded_asset(path);
  if (asset == nullptr) return answer;
  answer.status = 200;
  answer.content_type = app::asset_content_type(path);
  answer.bytes = asset->bytes;
  return answer;
}

}  // namespace vedided::host::gtk
