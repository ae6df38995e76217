/*
 * Runs the desktop window and connects the page in it to the host. Page calls arrive through the
 * bridge, are parsed in route and go either to the command dispatcher or to a host module. Events
 * travel the other way, posted to the main executor and delivered only while the page listens.
 * Destroying the window is the common way out: on_destroy clears the window state and quits the
 * main loop, whether the user or exit() began it.
 */
#include "host/gtk/desktop_host.h"

#include <utility>

#include "app/embedded_assets.h"
#include "host/gtk/app_assets.h"
#include "host/gtk/app_config.h"
#include "host/gtk/close_and_tray.h"
#include "host/gtk/schemes.h"
#include "shell/call_args.h"

namespace vedided::host::gtk {

// The lambdas given to dialogs_ and bridge_ read members that are declared after those two, so
// they must not be called until construction is complete. They also capture this, which is why the
// host must stay at one address.
DesktopHost::DesktopHost(std::filesystem::path data_dir)
    : data_dir_(std::move(data_dir)),
      dialogs_([this]() -> GtkWindow* {
        // A hidden window is not offered as parent, so a message box shown meanwhile stands alone.
        return window_ != nullptr && gtk_widget_get_visible(window_) ? GTK_WINDOW(window_)
                                                                     : nullptr;
      }),
      bridge_(executor_, [this](BridgeCall call, ReplyFn reply) {
        route(std::move(call), std::move(reply));
      }) {
  services_.host = this;
  services_.listeners = &listeners_;
  services_.show_message = [this](MessageRequest request, std::function<void(bool)> done) {
    dialogs_.show_message_async(request, std::move(done));
  };
  services_.check_update = [this](std::function<void(Result<std::string>)> done) {
    // Without a hook the callback still gets its answer, at once and on the caller's stack.
    if (!hooks_.check_update) return done(Error{"the update check is not available"});
    hooks_.check_update(kVersion, std::move(done));
  };
}

// The order matters. closing_ makes emit refuse new events first, and destroying the window runs
// on_destroy, which still uses loop_, so the loop is released last. After a completed run the
// window is already gone and that step is skipped.
DesktopHost::~DesktopHost() {
  closing_ = true;
  tray_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  if (context_ != nullptr) g_object_unref(context_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

WindowOps* DesktopHost::window(std::string_view label) {
  // window_ops_ outlives the window it wraps, so its alive() check is what makes a destroyed
  // window come back as null.
  if (label != kMainWindowLabel || !window_ops_ || !window_ops_->alive()) return nullptr;
  return window_ops_.get();
}

GtkWindow* DesktopHost::gtk_main_window() const {
  return window_ != nullptr ? GTK_WINDOW(window_) : nullptr;
}

void DesktopHost::exit(int code) {
  // Stored first, so the code is kept even when there is no window or loop yet to end.
  exit_code_ = code;
  if (window_ != nullptr) {
    gtk_widget_destroy(window_);  // its destroy handler ends the loop
  } else if (loop_ != nullptr) {
    g_main_loop_quit(loop_);
  }
}

// Only checks that the page is embedded; the web context itself is made later, in create_window.
Status DesktopHost::build_context() {
  if (app::find_embedded_asset("index.html") == nullptr) {
    return Error{"the embedded page index.html is missing"};
  }
  return ok_status();
}

Status DesktopHost::build_tray() {
  Result<std::unique_ptr<Tray>> tray =
      Tray::create([this](std::string_view id) { handle_tray_menu_event(*this, id); });
  if (!tray) return Error{tray.error()};
  tray_ = std::move(*tray);
  return ok_status();
}

// Hooks are stored before create_window, which reads music_scheme from them. Setup runs with the
// window present but the page not yet loaded, so what it prepares is in place before the page
// makes its first call. A failing setup destroys the window and its error is returned.
Status DesktopHost::run(AppHooks hooks) {
  hooks_ = std::move(hooks);
  loop_ = g_main_loop_new(nullptr, FALSE);
  create_window();
  if (hooks_.setup) {
    Status setup = hooks_.setup();
    if (!setup) {
      if (window_ != nullptr) gtk_widget_destroy(window_);
      return setup;
    }
  }
  // When setup has already called exit(), on_destroy has cleared view_ and the loop is not
  // entered. Its earlier quit would not help, because g_main_loop_run starts the loop afresh.
  if (view_ != nullptr) {
    webkit_web_view_load_uri(view_, kStartUrl);
    g_main_loop_run(loop_);
  }

  // Also reached when the loop was never entered, so the window may still need destroying here.
  closing_ = true;
  tray_.reset();
  if (window_ != nullptr) gtk_widget_destroy(window_);
  return ok_status();
}

void DesktopHost::create_window() {
  // Made absolute so that the storage paths do not depend on later changes of the working
  // directory.
  std::filesystem::path web_data = std::filesystem::absolute(data_dir_) / "webview";
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", (web_data / "data").c_str(), "base-cache-directory",
      (web_data / "cache").c_str(), nullptr);
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  // The schemes belong to the context and must be registered before the page is loaded from one of
  // them.
  register_app_scheme(context_);
  if (hooks_.music_scheme) register_music_scheme(context_, hooks_.music_scheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The content manager is prepared before the view is created with it, so the bridge is there for
  // the first document.
  bridge_.install(content);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  GdkRGBA transparent = {0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &transparent);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, kWindowTitle);
  gtk_window_set_default_size(window, kWindowWidth, kWindowHeight);
  gtk_window_set_decorated(window, FALSE);
  gtk_window_set_resizable(window, TRUE);
  // The transparent page background shows through only with an alpha-capable visual, which has to
  // be set before the window is realized. Without one the window keeps its default visual.
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window_))) {
    gtk_widget_set_visual(window_, rgba);
  }
  gtk_widget_set_app_paintable(window_, TRUE);
  GdkPixbuf* icon = new_default_icon_pixbuf();
  gtk_window_set_icon(window, icon);
  g_object_unref(icon);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));

  window_ops_ = std::make_unique<GtkWindowOps>(window, GTK_WIDGET(view_));
  // Connected before the window is shown, so no close or destroy goes unnoticed.
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  bridge_.attach(view_);
  gtk_widget_show_all(window_);
  gtk_window_present(window);
}

gboolean DesktopHost::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* self = static_cast<DesktopHost*>(data);
  if (!self->hooks_.window_event) return FALSE;
  WindowEvent event{kMainWindowLabel, WindowEvent::Kind::kCloseRequested};
  // TRUE stops GTK from destroying the window, so a hook that returns true keeps it open. With no
  // hook, the default destroy goes ahead.
  return self->hooks_.window_event(event) ? TRUE : FALSE;
}

void DesktopHost::on_destroy(GtkWidget*, gpointer data) {
  auto* self = static_cast<DesktopHost*>(data);
  // The pointers are cleared before the hook runs, so a hook that asks for the window or calls
  // exit() does not touch the dying widgets.
  self->window_ = nullptr;
  self->view_ = nullptr;
  self->bridge_.attach(nullptr);
  self->listeners_.clear();
  if (self->hooks_.window_event) {
    self->hooks_.window_event(WindowEvent{kMainWindowLabel, WindowEvent::Kind::kDestroyed});
  }
  // During the destructor or a failed setup the loop is not running, and this quit has no effect.
  if (self->loop_ != nullptr) g_main_loop_quit(self->loop_);
}

gboolean DesktopHost::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                       WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      // Only the page's own origin: a dropped file or a followed link never replaces the page.
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_page_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      // TRUE tells WebKit that the decision has been made here; FALSE below leaves other kinds,
      // such as responses, to its default handling.
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    default:
      return FALSE;
  }
}

void DesktopHost::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<DesktopHost*>(data);
  if (event == WEBKIT_LOAD_COMMITTED) {
    self->listeners_.clear();  // the previous document and its listeners are gone
  } else if (event == WEBKIT_LOAD_FINISHED && self->page_loaded_) {
    self->page_loaded_();
  }
}

void DesktopHost::route(BridgeCall call, ReplyFn reply) {
  // The second argument names the call: a core invoke uses its command name, while module "event"
  // with op "listen" becomes "event.listen".
  Result<nlohmann::json> parsed = shell::parse_call_args(
      call.args, call.module == "core" ? call.cmd : call.module + "." + call.op);
  if (!parsed) {
    reply(Reply::failure(parsed.error()));
    return;
  }
  nlohmann::json args = std::move(*parsed);
  if (call.module == "core") {
    if (call.op != "invoke") {
      reply(Reply::failure(not_granted_message(call.module, call.op)));
      return;
    }
    // reply is passed without a move because it is needed again below when no hook accepts the
    // command. A dispatcher that returns false must therefore not have replied itself.
    Invocation invocation{call.cmd, std::move(args), kMainWindowLabel, reply};
    if (!hooks_.dispatch || !hooks_.dispatch(invocation)) {
      reply(Reply::failure(unknown_command_message(call.cmd)));
    }
    return;
  }
  call_module(services_, call.module, call.op, args, kMainWindowLabel, std::move(reply));
}

Status DesktopHost::BridgeEvents::emit(std::string_view name, std::string payload_json) {
  // Success below means the event was queued, not that the page received it.
  if (host_.closing_) return Error{"the application is closing"};
  DesktopHost* host = &host_;
  // The name is copied because the view may not outlive this call. Listeners are looked up when
  // the task runs, so one removed in the meantime gets nothing.
  host_.executor_.post([host, name = std::string(name), text = std::move(payload_json)] {
    // Only events someone on the page listens to are sent; the page's side picks the listeners.
    if (host->listeners_.has(name)) host->bridge_.deliver_event(name, text);
  });
  return ok_status();
}

}  // namespace vedided::host::gtk
