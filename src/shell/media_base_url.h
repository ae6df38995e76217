// The media server's base URL in AppState: stored once by start-up, answered by the command
// `media_base_url`. Any thread; takes only the lock of `media_base_url`.
#pragma once

#include <string>

#include "common/result.h"
#include "shell/app_state.h"
#include "shell/media/media_server.h"

namespace vedided::shell {

// "http://127.0.0.1:{port}/{secret}/": the page appends "music?path=" to it.
std::string media_base_url_for(const media::MediaEndpoint& endpoint);

// Stores the base URL of a server at `endpoint`. Fails with "failed to determine media server
// port" for port 0 and "state poisoned" on a poisoned lock; nothing is stored then.
Status store_media_base_url(AppState& state, const media::MediaEndpoint& endpoint);

// The command body: the stored URL; "media server not started" while none is stored, "state
// poisoned" on a poisoned lock.
Result<std::string> media_base_url(AppState& state);

}  // namespace vedided::shell
