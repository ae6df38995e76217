// The web view's two custom schemes: `app` serves the embedded page, `music` hands requests to
// the shell's music handler and streams its answer. Both are registered as secure, so the page's
// origin app://localhost keeps its storage and may load music:// files. (WebKitGTK's media engine
// plays only http, https and blob addresses, so audio plays through the media server.) Main
// thread only.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>

#include "platform/application.h"

namespace vedided::host::gtk {

void register_app_scheme(WebKitWebContext* context);

// `handler` is kept with the context and called on the main thread for every request; the rest
// of a streamed body is read on a GIO worker thread.
void register_music_scheme(WebKitWebContext* context,
                           std::function<SchemeResponse(const SchemeRequest&)> handler);

}  // namespace vedided::host::gtk
