// The shell's own start-up services over the media module: the local media server and the `music`
// scheme, both reading the library root from AppState (a poisoned lock reads as unset).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "common/result.h"
#include "platform/application.h"
#include "platform/host.h"
#include "shell/app_state.h"
#include "shell/media/media_server.h"

namespace vedided::shell {

// The page's fixed origin; the media server allows it to read its answers.
inline constexpr const char* kPageOrigin = "app://localhost";

// The library root as the servers see it: unset while unset or poisoned. Any thread.
std::optional<std::filesystem::path> library_root_for_serving(AppState& state);

// Starts the local media server for the life of the process (stopping at the first request after
// app_running() is cleared); where the page reaches it. Main thread.
Result<media::MediaEndpoint> start_local_media_server(AppState& state, host::Host& host);

// Answers one request of the `music` scheme, the file body streamed. Main thread.
host::SchemeResponse serve_music_scheme(AppState& state, const host::SchemeRequest& request);

}  // namespace vedided::shell
