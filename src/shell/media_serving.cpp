/*
 * Connects AppState to the two ways of serving library files. Both get a callback that reads the
 * root afresh when it is called, so a changed library root applies to later requests without a
 * restart. The server path hands its context to a thread, while the scheme path answers on the
 * caller's thread and turns the result into the host's own response type.
 */
#include "shell/media_serving.h"

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "shell/media/media_server.h"
#include "shell/media/music_scheme.h"

namespace vedided::shell {

std::optional<std::filesystem::path> library_root_for_serving(AppState& state) {
  auto root = state.library_root.get();
  // Covers only the failed read; a root that is merely unset passes through below as an empty
  // optional.
  if (!root) return std::nullopt;
  return std::move(*root);
}

Result<media::MediaEndpoint> start_local_media_server(AppState& state, host::Host&) {
  // The callback holds a reference and is used from the serving thread, so `state` must outlive
  // that thread.
  media::MediaServerContext context{[&state] { return library_root_for_serving(state); },
                                    app_running(), kPageOrigin};
  return media::start_media_server(std::move(context));
}

host::SchemeResponse serve_music_scheme(AppState& state, const host::SchemeRequest& request) {
  media::MusicRequest in{request.method, request.uri, request.headers};
  media::MusicResponse answer =
      media::serve_music_uri(in, [&state] { return library_root_for_serving(state); });
  host::SchemeResponse out;
  out.status = answer.status;
  out.headers = std::move(answer.headers);
  if (auto* bytes = std::get_if<std::string>(&answer.body)) {
    out.body = std::move(*bytes);
  } else {
    // Held by a shared pointer so that the file stays open as long as the callback exists, and
    // copies of the callback advance one common position.
    auto file =
        std::make_shared<media::FileBody>(std::move(std::get<media::FileBody>(answer.body)));
    out.read_more = [file](char* buffer, size_t capacity) {
      return media::read_next_chunk(*file, buffer, capacity);
    };
  }
  return out;
}

}  // namespace vedided::shell
