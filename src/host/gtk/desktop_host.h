// The desktop application host: GTK 3 window `main` with a WebKitGTK view showing the embedded
// page at app://localhost/index.html, the page bridge, the host modules the page is granted, the
// `music` scheme, and the platform seams (events, main executor, window, dialogs, launcher,
// trash). Created and run on the main thread after gtk_init.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/gtk/dialogs.h"
#include "host/gtk/launcher.h"
#include "host/gtk/main_executor.h"
#include "host/gtk/module_calls.h"
#include "host/gtk/page_bridge.h"
#include "host/gtk/tray.h"
#include "host/gtk/window_ops.h"
#include "platform/application.h"

namespace vedided::host::gtk {

class DesktopHost final : public Application {
 public:
  // `data_dir`: where the web view keeps its persistent data (local storage among it).
  explicit DesktopHost(std::filesystem::path data_dir);
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // ---- Host
  EventSink& events() override { return events_; }
  MainExecutor& main_executor() override { return executor_; }
  WindowOps* window(std::string_view label) override;
  Dialogs& dialogs() override { return dialogs_; }
  Launcher& launcher() override { return launcher_; }
  Trash& trash() override { return trash_; }
  void exit(int code) override;

  // ---- Application
  Status build_context() override;
  Status run(AppHooks hooks) override;

  // Builds the tray; its menu items go to handle_tray_menu_event. Main thread, during setup.
  Status build_tray();

  // The exit code asked through exit(), if any.
  std::optional<int> requested_exit_code() const { return exit_code_; }

  // Called on the main thread each time the page has finished loading.
  void on_page_loaded(std::function<void()> fn) { page_loaded_ = std::move(fn); }

  // The toolkit objects, for the desktop smoke test; null when not (or no longer) there.
  GtkWindow* gtk_main_window() const;
  WebKitWebView* web_view() const { return view_; }
  const Tray* tray() const { return tray_.get(); }

 private:
  class BridgeEvents final : public EventSink {
   public:
    explicit BridgeEvents(DesktopHost& host) : host_(host) {}
    Status emit(std::string_view name, std::string payload_json) override;

   private:
    DesktopHost& host_;
  };

  void create_window();
  void route(BridgeCall call, ReplyFn reply);
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);

  std::filesystem::path data_dir_;
  GlibMainExecutor executor_;
  BridgeEvents events_{*this};
  GtkDialogs dialogs_;
  GioLauncher launcher_;
  GioTrash trash_;
  EventListeners listeners_;
  ModuleServices services_;
  PageBridge bridge_;
  AppHooks hooks_;

  GMainLoop* loop_ = nullptr;
  WebKitWebContext* context_ = nullptr;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  std::unique_ptr<GtkWindowOps> window_ops_;
  std::unique_ptr<Tray> tray_;
  std::optional<int> exit_code_;
  std::function<void()> page_loaded_;

  std::atomic<bool> closing_{false};
};

}  // namespace vedided::host::gtk
