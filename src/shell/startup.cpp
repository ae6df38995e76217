#include "shell/startup.h"

#include <pthread.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "common/http/client.h"
#include "common/log.h"
#include "platform/service_endpoints.h"
#include "shell/descriptor_limit.h"
#include "shell/dispatcher.h"
#include "shell/media_base_url.h"
#include "shell/runtime.h"
#include "shell/update_check.h"

namespace vedided::shell {
namespace {

void* thread_entry(void* arg) {
  (*static_cast<const std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Status setup_app(AppState& state, host::Host& host, const StartupConfig& config) {
  if (config.start_media_server) {
    Result<media::MediaEndpoint> endpoint = config.start_media_server(state, host);
    if (endpoint) (void)store_media_base_url(state, *endpoint);
  }
  if (config.build_tray) return config.build_tray(state, host);
  return ok_status();
}

Status run_on_thread_with_stack(size_t stack_bytes, const std::function<void()>& fn) {
  pthread_attr_t attr;
  int rc = pthread_attr_init(&attr);
  if (rc == 0) rc = pthread_attr_setstacksize(&attr, stack_bytes);
  pthread_t thread;
  if (rc == 0) {
    rc = pthread_create(&thread, &attr, thread_entry, const_cast<std::function<void()>*>(&fn));
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) return Error{std::strerror(rc)};
  pthread_join(thread, nullptr);
  return ok_status();
}

int run(host::Application& app, StartupConfig config) {
  // Before the servers, the runtime and the commands start opening descriptors (a host may already
  // run threads of its own, as the test host's signal and input watchers; the limit is the
  // process's, so it holds for them too): the Wi-Fi transfer server, the media server and the
  // commands then share the hard limit rather than the soft 1024. A refusal leaves the old limit.
  (void)raise_descriptor_limit();
  // AppState lives for the rest of the process: the media server thread, which is never joined,
  // reads the library root from it.
  AppState& state = *new AppState();
  // Declared before the runtime so that the runtime's threads are joined before the dispatcher
  // that their tasks use goes away.
  std::unique_ptr<Dispatcher> dispatcher;
  // The endpoints are read once, here; HTTP is set up before any thread may use it.
  (void)host::service_endpoints();
  http::global_init();
  std::atomic<bool> closing{false};
  Runtime runtime;
  CommandEnv env{&app, &state, &runtime, nullptr};  // the dispatcher adds its memory hand-back

  Result<std::unique_ptr<Dispatcher>> created = Dispatcher::create(std::move(config.commands), env);
  if (!created) {
    log::error_line("[Vedided] invalid command table: " + created.error());
    return kStartupFailureExitCode;
  }
  dispatcher = std::move(*created);

  host::AppHooks hooks;
  hooks.setup = [&state, &app, &config] { return setup_app(state, app, config); };
  if (config.window_event) {
    hooks.window_event = [&state, &app, &config](const host::WindowEvent& event) {
      return config.window_event(state, app, event);
    };
  }
  hooks.dispatch = [d = dispatcher.get()](host::Invocation& call) {
    return d->dispatch_command(call);
  };
  hooks.check_update = [&runtime, &closing](std::string current,
                                            std::function<void(Result<std::string>)> done) {
    runtime.blocking().post([&closing, current = std::move(current), done = std::move(done)] {
      Result<std::optional<UpdateOffer>> offer =
          check_for_update(host::service_endpoints().update_server, current, &closing);
      if (!offer) return done(Error{offer.error()});
      done(update_offer_json(*offer));
    });
  };
  if (config.music_scheme) {
    hooks.music_scheme = [&state, &config](const host::SchemeRequest& request) {
      return config.music_scheme(state, request);
    };
  }

  Status context;
  Status spawned =
      run_on_thread_with_stack(kStartupStackBytes, [&] { context = app.build_context(); });
  if (!spawned) {
    log::error_line("unable to create thread with 8MiB stack: " + spawned.error());
    return kStartupFailureExitCode;
  }
  if (!context) {
    log::error_line("error while creating the generated application context: " + context.error());
    return kStartupFailureExitCode;
  }

  Status ran = app.run(std::move(hooks));
  closing = true;  // update checks still running give up before the runtime joins them
  if (!ran) {
    log::error_line("error while running the application: " + ran.error());
    return kStartupFailureExitCode;
  }
  return 0;
}

}  // namespace vedided::shell
