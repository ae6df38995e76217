/*
 * Builds the address the page uses from a running server's port and secret, and keeps it in
 * AppState for the command to read.
 */
#include "shell/media_base_url.h"

#include <optional>
#include <utility>

namespace vedided::shell {

std::string media_base_url_for(const media::MediaEndpoint& endpoint) {
  return "http://127.0.0.1:" + std::to_string(endpoint.port) + "/" + endpoint.secret + "/";
}

Status store_media_base_url(AppState& state, const media::MediaEndpoint& endpoint) {
  // Checked before the store, so an unusable address never replaces a stored one.
  if (endpoint.port == 0) return Error{"failed to determine media server port"};
  return state.media_base_url.set(media_base_url_for(endpoint));
}

Result<std::string> media_base_url(AppState& state) {
  Result<std::optional<std::string>> url = state.media_base_url.get();
  // Two layers are unwrapped: the Result fails on the lock, and the optional inside it is empty
  // until a URL has been stored.
  if (!url) return std::move(url).take_error();
  if (!url->has_value()) return Error{"media server not started"};
  return std::move(**url);
}

}  // namespace vedided::shell
