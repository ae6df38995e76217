#include "app/embedded_assets.h"

#include <algorithm>

namespace vedided::app {

const EmbeddedAsset* find_embedded_asset(std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  auto assets = embedded_assets();
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  if (it == assets.end() || it->path != path) return nullptr;
  return &*it;
}

}  // namespace vedided::app
