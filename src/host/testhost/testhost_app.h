// The loopback test host as an application host: the shell's start-up drives it like the desktop
// host, but the page is served over HTTP on 127.0.0.1 to a browser the test controls.
//
// Routes (every request must carry the run's token: header X-Vedided-Token, or a `token` query
// pair; without it the answer is 403, given on the head before any body is read):
//   GET  /  or /index.html?token=T  the embedded page with the bridge script (bridge_page.h)
//   POST /bridge/invoke, /bridge/module, GET /bridge/events   the page's bridge
//   ANY  /scheme/music/?path=...    the `music` scheme handler, as the desktop's music://localhost/
//   GET  /control/calls             {"calls": [platform calls in order], "window": {...}}
//   POST /control/clear-calls       forgets the recorded calls
//   POST /control/folder            {"path": text or null}: queues the next folder picker answer
//   POST /control/message           {"answer": bool}: queues the next message box answer
//   POST /control/update            {"offer": null or {"version", "notes"}}: the next update check
//   POST /control/emit              {"event": name, "payload": JSON, "repeat": n (default 1)}:
//                                   emits the event n times
//   POST /control/exit              ends the host (exit code 0)
// Command and module calls run on one serial main executor, in arrival order.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "host/testhost/bridge_server.h"
#include "host/testhost/event_hub.h"
#include "host/testhost/module_calls.h"
#include "host/testhost/platform_doubles.h"
#include "platform/application.h"
#include "shell/serial_executor.h"

namespace vedided::testhost {

// The first line on stdout once the host serves: kReadyPrefix + " " + the page URL.
inline constexpr const char* kReadyPrefix = "VEDIDED_TESTHOST";

class TestHostApp final : public host::Application {
 public:
  explicit TestHostApp(std::string token);
  ~TestHostApp() override;

  host::EventSink& events() override { return events_; }
  host::MainExecutor& main_executor() override { return executor_; }
  host::WindowOps* window(std::string_view label) override;
  host::Dialogs& dialogs() override { return dialogs_; }
  host::Launcher& launcher() override { return launcher_; }
  host::Trash& trash() override { return trash_; }
  void exit(int code) override;

  // Loads the embedded page; fails when it is missing.
  Status build_context() override;
  // Serves until exit(): starts the bridge, runs the setup hook on the main executor, prints the
  // ready line, waits.
  Status run(host::AppHooks hooks) override;

  // "http://127.0.0.1:{port}" once the bridge listens; empty before.
  std::string page_origin() const;
  int exit_code() const;

 private:
  void handle(BridgeRequest request, std::shared_ptr<ResponseChannel> channel);
  void handle_call(const BridgeRequest& request, bool module,
                   std::shared_ptr<ResponseChannel> channel);
  void handle_events(const BridgeRequest& request, std::shared_ptr<ResponseChannel> channel);
  void handle_music(const BridgeRequest& request, std::shared_ptr<ResponseChannel> channel);
  void handle_control(const BridgeRequest& request, std::shared_ptr<ResponseChannel> channel);
  // The request head carries the run's token (header or `token` query pair).
  bool authorised(const std::string& target, const http_server::HeaderList& headers) const;

  std::string token_;
  std::string page_;
  host::AppHooks hooks_;

  CallLog log_;
  EventHub events_;
  RecordingWindow window_{log_};
  ScriptedDialogs dialogs_{log_};
  RecordingLauncher launcher_{log_};
  FolderTrash trash_;
  UpdateAnswers updates_;
  std::unique_ptr<BridgeServer> server_;

  mutable std::mutex mutex_;
  std::condition_variable exit_wake_;
  bool exiting_ = false;
  int exit_code_ = 0;
  std::string origin_;

  // Last: destroyed first, so nothing it still runs outlives the members above.
  host::SerialExecutor executor_;
};

}  // namespace vedided::testhost
