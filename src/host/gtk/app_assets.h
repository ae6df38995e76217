// Serving the embedded page at the app origin: which asset a request names, its content type,
// and which addresses the window may navigate to. Pure; any thread.
#pragma once

#include <string_view>

namespace vedided::host::gtk {

struct AssetAnswer {
  int status = 404;               // 200 or 404
  std::string_view content_type;  // set for 200
  std::string_view bytes;         // the asset, for 200 (static storage)
};

// Answers a request of the app scheme from the embedded assets: the path of
// "app://localhost/<path>" (query and fragment ignored); any other host, or no such asset, 404.
AssetAnswer answer_asset_request(std::string_view uri);

// True for addresses of the page's own origin ("app://localhost/..."): the only ones the window
// may navigate to.
bool is_app_page_uri(std::string_view uri);

}  // namespace vedided::host::gtk
