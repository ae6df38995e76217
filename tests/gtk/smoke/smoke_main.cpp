// The desktop smoke test program: the real desktop host (window, web view, page, bridge, tray,
// schemes, media server) with test commands and hooks that drive it from inside, among them real
// presses through the X server for the page. Once the page has loaded it runs probe.js in the
// page, checks the X window's title and size, takes a screenshot, and then closes the
// application the way a user would:
//   --mode first   close button with "minimize_to_tray" (window hidden), the tray's show_window,
//                  then the tray's quit_app;
//   --mode second  close button with "exit".
// Prints one PASS/FAIL line per check; exits 0 only when every check passed and the application
// ended with exit code 0. Every step waits for the event it needs (a signal, a reply); the one
// deadline of a run only ends a run that is stuck, naming the step it was waiting for.
#include <gtk/gtk.h>
#include <httplib.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/gtk/app_assets.h"
#include "host/gtk/app_config.h"
#include "host/gtk/close_and_tray.h"
#include "host/gtk/default_icon.h"
#include "host/gtk/run_options.h"
#include "shell/app_state.h"
#include "shell/arg_kinds.h"
#include "shell/command.h"
#include "shell/update_check.h"
#include "x_pointer.h"

// From gdk/gdkx.h, whose X11 macros (Status, Success) clash with the core's names.
extern "C" unsigned long gdk_x11_window_get_xid(GdkWindow* window);

namespace {

namespace gtkhost = vedided::host::gtk;
namespace shell = vedided::shell;
using vedided::Error;
using vedided::Status;

struct Options {
  std::string mode;
  std::filesystem::path library;
  std::filesystem::path shots;
  std::string away_url;  // a page outside the app, on the local update server
};

struct Checks {
  int failed = 0;
  int passed = 0;
  void add(const std::string& name, bool ok, const std::string& detail = "") {
    (ok ? passed : failed)++;
    std::printf("%s %s%s%s\n", ok ? "PASS" : "FAIL", name.c_str(), detail.empty() ? "" : ": ",
                detail.c_str());
    std::fflush(stdout);
  }
} checks;

gtkhost::DesktopHost* the_host = nullptr;
shell::AppState* the_state = nullptr;
Options options;

// How long one run may take on a loaded machine before it is ended as stuck (ctest's limit for
// the two runs lies above twice this).
constexpr guint kRunDeadlineMs = 420000;
// How long a step that waits inside the page or for a signal gives up with a failed check of its
// own (well within the run's deadline).
constexpr int kStepDeadlineMs = 60000;

// The step the run is waiting for, named when the run's deadline ends it. Main thread only.
std::string awaited = "the page to load";

// ---- test commands ------------------------------------------------------------------------------

// What the web view was asked to open and what it loaded, outside the app's own pages; recorded
// by emission hooks, which see every emission whatever the host's handlers answer.
struct Navigations {
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<std::string> loaded;
} navigations;

void record_navigation(std::vector<std::string>& list, const char* uri) {
  if (uri == nullptr || gtkhost::is_app_page_uri(uri)) return;
  std::lock_guard<std::mutex> lock(navigations.mutex);
  list.emplace_back(uri);
}

void watch_navigations() {
  g_signal_add_emission_hook(
      g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer) -> gboolean {
        if (static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&params[2])) ==
            WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
          auto* decision = WEBKIT_NAVIGATION_POLICY_DECISION(g_value_get_object(&params[1]));
          WebKitNavigationAction* action =
              webkit_navigation_policy_decision_get_navigation_action(decision);
          record_navigation(navigations.asked, webkit_uri_request_get_uri(
                                                   webkit_navigation_action_get_request(action)));
        }
        return TRUE;
      },
      nullptr, nullptr);
  g_signal_add_emission_hook(
      g_signal_lookup("load-changed", WEBKIT_TYPE_WEB_VIEW), 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer) -> gboolean {
        // Once committed the view shows the new page (while it starts, it still names the old).
        if (static_cast<WebKitLoadEvent>(g_value_get_enum(&params[1])) == WEBKIT_LOAD_COMMITTED) {
          record_navigation(
              navigations.loaded,
              webkit_web_view_get_uri(WEBKIT_WEB_VIEW(g_value_get_object(&params[0]))));
        }
        return TRUE;
      },
      nullptr, nullptr);
}

constexpr const char* kScriptMarker = "streamed through music://";
// The library's track that the probe plays to press the player's bars.
constexpr const char* kSliderTrack = "slider-tone.wav";
constexpr size_t kBigReplyBytes = 34u * 1000u * 1000u;

// A library cache sized like a large library's: {"tracks":[{...}, ...]} of at least 34 MB.
const std::string& big_reply(int* count) {
  static int tracks = 0;
  static const std::string text = [] {
    std::string out = "{\"tracks\":[";
    out.reserve(kBigReplyBytes + 4096);
    while (out.size() < kBigReplyBytes) {
      if (tracks > 0) out += ',';
      std::string n = std::to_string(tracks);
      out += "{\"absPath\":\"/srv/music/歌手 " + n + "/专辑/track-" + n +
             ".flac\",\"title\":\"曲目 " + n +
             "\",\"artist\":\"歌手\",\"album\":\"专辑\",\"durationSec\":215.5,"
             "\"fileHash\":\"5f2b9c0d8e7a6b5c4d3e2f1a0b9c8d7e6f5a4b3c2d1e0f9a8b7c6d5e4f3a2b1\","
             "\"tags\":[\"流行\",\"夜晚\",\"安静\"],\"lyric\":null,\"year\":2024}";
      ++tracks;
    }
    out += "]}";
    return out;
  }();
  if (count != nullptr) *count = tracks;
  return text;
}

// The shown folder chooser among the toplevels, or null.
GtkWidget* shown_chooser() {
  GtkWidget* chooser = nullptr;
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      chooser = GTK_WIDGET(w->data);
    }
  }
  g_list_free(windows);
  return chooser;
}

// Calls `fn` on the main thread once a folder chooser is shown (at once when one is): every
// widget's "map" is looked at until one is a shown chooser.
void when_chooser_shown(std::function<void()> fn) {
  if (shown_chooser() != nullptr) {
    fn();
    return;
  }
  auto* pending = new std::function<void()>(std::move(fn));
  g_signal_add_emission_hook(
      g_signal_lookup("map", GTK_TYPE_WIDGET), 0,
      [](GSignalInvocationHint*, guint, const GValue* params, gpointer data) -> gboolean {
        auto* widget = g_value_get_object(&params[0]);
        if (!GTK_IS_FILE_CHOOSER_DIALOG(widget)) return TRUE;
        (*static_cast<std::function<void()>*>(data))();
        return FALSE;  // removes the hook, which deletes the function
      },
      pending, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A chooser waiting for its folder to load before it is accepted.
struct FolderWait {
  GtkWidget* chooser;
  std::string path;
  gulong handler = 0;
  guint fallback = 0;
  bool done = false;
};

// Accepts once the chooser's folder is the wanted one (or at once with `force`), from the main
// loop rather than from inside the chooser's own signal; frees the wait afterwards.
void finish_folder_wait(FolderWait* w, bool force) {
  if (w->done) return;
  char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w->chooser));
  bool loaded = name != nullptr && w->path == name;
  g_free(name);
  if (!loaded && !force) return;
  w->done = true;
  g_signal_handler_disconnect(w->chooser, w->handler);
  if (w->fallback != 0) g_source_remove(w->fallback);
  g_idle_add(
      [](gpointer data) -> gboolean {
        auto* w = static_cast<FolderWait*>(data);
        gtk_dialog_response(GTK_DIALOG(w->chooser), GTK_RESPONSE_ACCEPT);
        g_object_unref(w->chooser);
        delete w;
        return G_SOURCE_REMOVE;
      },
      w);
}

// Accepts the chooser once its folder is `path`: the folder loads asynchronously, and the chooser
// says "current-folder-changed" when it has. After kStepDeadlineMs it accepts whatever it shows,
// so that the check of the chosen folder fails with what it got.
void accept_when_loaded(GtkWidget* chooser, std::string path) {
  auto* wait = new FolderWait{chooser, std::move(path)};
  g_object_ref(chooser);
  wait->handler = g_signal_connect(chooser, "current-folder-changed",
                                   G_CALLBACK(+[](GtkFileChooser*, gpointer data) {
                                     finish_folder_wait(static_cast<FolderWait*>(data), false);
                                   }),
                                   wait);
  wait->fallback = g_timeout_add(
      kStepDeadlineMs,
      [](gpointer data) -> gboolean {
        auto* w = static_cast<FolderWait*>(data);
        w->fallback = 0;
        finish_folder_wait(w, true);
        return G_SOURCE_REMOVE;
      },
      wait);
  finish_folder_wait(wait, false);
}

// Finds the folder chooser among the toplevels, checks its title, opens `path` in it and accepts.
void answer_picker(const std::string& path) {
  GtkWidget* chooser = shown_chooser();
  checks.add("folder picker open", chooser != nullptr);
  if (chooser == nullptr) return;
  const char* title = gtk_window_get_title(GTK_WINDOW(chooser));
  checks.add("folder picker title",
             title != nullptr && std::string(title) == "Choose Music Library Folder",
             title != nullptr ? title : "");
  checks.add("folder picker selects folders",
             gtk_file_chooser_get_action(GTK_FILE_CHOOSER(chooser)) ==
                 GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), path.c_str());
  accept_when_loaded(chooser, path);
}

void after(guint ms, std::function<void()> fn);

// One step of the real pointer: move to the page's point (x, y) in CSS pixels and, for "down" and
// "up", press or let go of the left button there ("click" does both), `after_ms` after the step
// before it.
struct PointerStep {
  std::string action;
  double x = 0;
  double y = 0;
  guint after_ms = 0;
};

vedided::Result<std::vector<PointerStep>> read_pointer_steps(const nlohmann::json& steps) {
  if (!steps.is_array() || steps.empty()) return Error{"steps must be a non-empty list"};
  std::vector<PointerStep> out;
  for (const nlohmann::json& step : steps) {
    auto member = [&step](const char* key) {
      return step.is_object() && step.contains(key) ? step[key] : nlohmann::json();
    };
    const nlohmann::json after_ms = member("afterMs");
    if (!member("action").is_string() || !member("x").is_number() || !member("y").is_number() ||
        !(after_ms.is_null() || (after_ms.is_number() && after_ms.get<double>() >= 0 &&
                                 after_ms.get<double>() <= 10000))) {
      return Error{"a step needs action, x and y, and a delay of 0 to 10000 ms if any"};
    }
    PointerStep s{member("action").get<std::string>(), member("x").get<double>(),
                  member("y").get<double>(),
                  after_ms.is_null() ? 0u : static_cast<guint>(after_ms.get<double>())};
    if (s.action != "move" && s.action != "down" && s.action != "up" && s.action != "click") {
      return Error{"unknown pointer action " + s.action};
    }
    out.push_back(std::move(s));
  }
  return out;
}

// The page's point in the root window's pixels: the web view lies in the window, which lies on
// the root window.
bool root_point(double x, double y, int* root_x, int* root_y) {
  GtkWidget* view = GTK_WIDGET(the_host->web_view());
  GtkWidget* top = gtk_widget_get_toplevel(view);
  GdkWindow* window = gtk_widget_get_window(top);
  if (window == nullptr) return false;
  int origin_x = 0, origin_y = 0, view_x = 0, view_y = 0;
  gdk_window_get_origin(window, &origin_x, &origin_y);
  gtk_widget_translate_coordinates(view, top, 0, 0, &view_x, &view_y);
  const double zoom = webkit_web_view_get_zoom_level(the_host->web_view());
  const int scale = gtk_widget_get_scale_factor(view);
  *root_x = static_cast<int>((origin_x + view_x + x * zoom) * scale);
  *root_y = static_cast<int>((origin_y + view_y + y * zoom) * scale);
  return true;
}

void send_pointer_step(const PointerStep& step) {
  int x = 0, y = 0;
  bool ok = root_point(step.x, step.y, &x, &y) && vedided::smoke::move_pointer(x, y);
  if (step.action == "down" || step.action == "click") {
    ok = ok && vedided::smoke::press_left_button(true);
  }
  if (step.action == "up" || step.action == "click") {
    ok = ok && vedided::smoke::press_left_button(false);
  }
  if (!ok) checks.add("pointer step " + step.action + " sent", false, "no XTEST pointer");
}

// Sends the steps from `next` on, each after its delay, from the main loop.
void send_pointer_steps(std::shared_ptr<std::vector<PointerStep>> steps, size_t next) {
  for (; next < steps->size(); ++next) {
    if ((*steps)[next].after_ms > 0) {
      after((*steps)[next].after_ms, [steps, next] {
        send_pointer_step((*steps)[next]);
        send_pointer_steps(steps, next + 1);
      });
      return;
    }
    send_pointer_step((*steps)[next]);
  }
}

std::vector<shell::CommandDescriptor> smoke_commands() {
  std::vector<shell::CommandDescriptor> table;
  table.push_back(shell::make_command(
      "smoke_fail", shell::Runs::kSync, [](std::string text) -> Status { return Error{text}; },
      shell::text("text")));
  // Emits from the async runtime's thread, then replies.
  table.push_back(shell::make_command(
      "smoke_emit", shell::Runs::kAsync,
      [](shell::AppHandle app, std::string text, std::optional<uint32_t> count) -> uint32_t {
        uint32_t n = count.value_or(1);
        for (uint32_t i = 0; i < n; ++i) {
          (void)app.emit("smoke_event",
                         vedided::json::write_value(nlohmann::json{{"n", i}, {"text", text}}));
        }
        return n;
      },
      shell::app_handle(), shell::text("text"), shell::opt_count("count")));
  // Replies true once a folder picker is shown (false after kStepDeadlineMs): the main thread,
  // reached through the nested loop that the picker runs, tells this worker when it maps.
  table.push_back(shell::make_command(
      "smoke_wait_picker", shell::Runs::kAsync,
      [](shell::AppHandle app) -> bool {
        auto shown = std::make_shared<std::promise<void>>();
        std::future<void> seen = shown->get_future();
        app.host().main_executor().post(
            [shown] { when_chooser_shown([shown] { shown->set_value(); }); });
        return seen.wait_for(std::chrono::milliseconds(kStepDeadlineMs)) ==
               std::future_status::ready;
      },
      shell::app_handle()));
  // Answers the open folder picker from the main thread, choosing `path`.
  table.push_back(shell::make_command(
      "smoke_answer_picker", shell::Runs::kAsync,
      [](shell::AppHandle app, std::string path) {
        app.host().main_executor().post([path] { answer_picker(path); });
      },
      shell::app_handle(), shell::text("path")));
  // The addresses outside the app's own pages that the web view was asked to navigate to, and
  // those it loaded: {"asked": [...], "loaded": [...]}.
  table.push_back(shell::make_command("smoke_navigations", shell::Runs::kSync, [] {
    std::lock_guard<std::mutex> lock(navigations.mutex);
    return shell::JsonText{
        nlohmann::json{{"asked", navigations.asked}, {"loaded", navigations.loaded}}.dump()};
  }));
  // Real presses for the page, through the X server: {"steps": [{"action": "move" | "down" |
  // "up" | "click", "x", "y", "afterMs"}]} with the points in the page's CSS pixels. Replies
  // once the first steps are with the X server; a step with a delay goes out that long after
  // the one before it, so that the page meets the presses spaced as given whatever the replies
  // take. The page waits for the events themselves.
  table.push_back(shell::make_command(
      "smoke_pointer", shell::Runs::kSync,
      [](nlohmann::json steps) -> vedided::Result<bool> {
        auto read = read_pointer_steps(steps);
        if (!read) return std::move(read).take_error();
        send_pointer_steps(std::make_shared<std::vector<PointerStep>>(std::move(*read)), 0);
        return true;
      },
      shell::json_value("steps")));
  table.push_back(shell::make_command("smoke_big_reply", shell::Runs::kSync,
                                      [] { return shell::JsonText{big_reply(nullptr)}; }));
  return table;
}

// ---- helpers ------------------------------------------------------------------------------------

// An 8 kHz mono 16-bit PCM WAV tone of `seconds`.
void write_wav(const std::filesystem::path& path, uint32_t seconds) {
  const uint32_t rate = 8000, samples = rate * seconds;
  std::string data;
  for (uint32_t i = 0; i < samples; ++i) {
    int16_t v = static_cast<int16_t>((i / 10) % 2 ? 6000 : -6000);
    data.append(reinterpret_cast<const char*>(&v), 2);
  }
  auto u32 = [](uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  std::string wav = "RIFF" + u32(36 + data.size()) + "WAVEfmt " + u32(16) + u16(1) + u16(1) +
                    u32(rate) + u32(rate * 2) + u16(2) + u16(16) + "data" + u32(data.size()) + data;
  std::ofstream(path, std::ios::binary) << wav;
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a program (no shell) and gives its standard output; nothing when it cannot run or fails.
std::optional<std::string> run_program(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (std::string& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  gchar* out = nullptr;
  gint status = 0;
  GError* error = nullptr;
  gboolean ran = g_spawn_sync(nullptr, args.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr,
                              &out, nullptr, &status, &error);
  if (!ran) {
    g_clear_error(&error);
    return std::nullopt;
  }
  std::string text = out != nullptr ? out : "";
  g_free(out);
  if (!g_spawn_check_wait_status(status, nullptr)) return std::nullopt;
  return text;
}

void after(guint ms, std::function<void()> fn) {
  auto* f = new std::function<void()>(std::move(fn));
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, ms,
      [](gpointer data) {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      f, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

void evaluate(const char* script) {
  webkit_web_view_evaluate_javascript(the_host->web_view(), script, -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
}

// ---- the steps ----------------------------------------------------------------------------------

// The X window's _NET_WM_ICON (width, height, then ARGB cardinals) against the embedded icon.
bool window_icon_matches(const std::string& xid) {
  auto out = run_program({"xprop", "-id", xid, "-notype", "32c", "_NET_WM_ICON"});
  if (!out) return false;
  std::vector<unsigned long> values;
  std::string text = out->substr(out->find('=') == std::string::npos ? 0 : out->find('=') + 1);
  std::istringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    try {
      values.push_back(std::stoul(item));
    } catch (...) {
      return false;
    }
  }
  const int n = gtkhost::kDefaultIconSize;
  if (values.size() < 2 + static_cast<size_t>(n * n) ||
      values[0] != static_cast<unsigned long>(n) || values[1] != static_cast<unsigned long>(n)) {
    return false;
  }
  const gtkhost::IconPixels& px = gtkhost::default_window_icon();
  for (int i = 0; i < n * n; ++i) {
    unsigned long argb = values[2 + i];
    const uint8_t* p = &px[i * 4];
    int alpha = static_cast<int>(argb >> 24 & 0xff);
    if (std::abs(alpha - p[3]) > 2) return false;
    if (p[3] < 64) continue;  // colour of nearly clear pixels is not compared
    int channels[3] = {static_cast<int>(argb >> 16 & 0xff), static_cast<int>(argb >> 8 & 0xff),
                       static_cast<int>(argb & 0xff)};
    for (int c = 0; c < 3; ++c) {
      if (std::abs(channels[c] - p[c]) > 3) return false;
    }
  }
  return true;
}

void check_x_window() {
  GtkWindow* window = the_host->gtk_main_window();
  GdkWindow* gdk = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
  if (gdk == nullptr) {
    checks.add("X window", false, "no window");
    return;
  }
  std::string xid = std::to_string(gdk_x11_window_get_xid(gdk));
  auto info = run_program({"xwininfo", "-id", xid});
  bool sized = info && info->find("Width: 1200") != std::string::npos &&
               info->find("Height: 820") != std::string::npos;
  checks.add("window size 1200 x 820", sized, info ? "" : "xwininfo failed");
  auto name = run_program({"xprop", "-id", xid, "WM_NAME"});
  checks.add("window title", name && name->find("\"Vedided\"") != std::string::npos,
             name ? *name : "xprop failed");
  checks.add("window icon is the embedded 16 x 16 logo", window_icon_matches(xid));
  checks.add("window undecorated", !gtk_window_get_decorated(window));
  checks.add("window RGBA visual",
             gdk_visual_get_depth(gtk_widget_get_visual(GTK_WIDGET(window))) == 32);

  std::filesystem::create_directories(options.shots);
  std::string shot = (options.shots / ("smoke-" + options.mode + ".png")).string();
  checks.add("screenshot " + shot, run_program({"import", "-window", "root", shot}).has_value() &&
                                       std::filesystem::file_size(shot) > 0);
}

// Runs `fn` from the main loop after the widget's next `signal` ("hide", "show"), and names
// that as the step the run waits for.
void on_next(GtkWidget* widget, const char* signal, std::string step, std::function<void()> fn) {
  awaited = std::move(step);
  struct Next {
    GtkWidget* widget;
    gulong handler;
    std::function<void()> fn;
  };
  auto* next = new Next{widget, 0, std::move(fn)};
  next->handler = g_signal_connect_after(widget, signal, G_CALLBACK(+[](GtkWidget*, gpointer data) {
                                           auto* next = static_cast<Next*>(data);
                                           g_signal_handler_disconnect(next->widget, next->handler);
                                           g_idle_add(
                                               [](gpointer data) -> gboolean {
                                                 auto* next = static_cast<Next*>(data);
                                                 next->fn();
                                                 delete next;
                                                 return G_SOURCE_REMOVE;
                                               },
                                               next);
                                         }),
                                         next);
}

constexpr const char* kLastStep = "the application to end";

void close_by_tray() {
  (void)the_state->close_action.set(shell::kCloseActionMinimizeToTray);
  GtkWidget* window = GTK_WIDGET(the_host->gtk_main_window());
  on_next(window, "hide", "the close button to hide the window", [] {
    GtkWindow* window = the_host->gtk_main_window();
    checks.add("close with minimize_to_tray hides the window",
               window != nullptr && !gtk_widget_get_visible(GTK_WIDGET(window)) &&
                   shell::app_running().load());
    on_next(GTK_WIDGET(window), "show", "the tray's show_window to show the window", [] {
      GtkWindow* window = the_host->gtk_main_window();
      checks.add("tray show_window brings it back",
                 window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window)));
      awaited = kLastStep;
      gtk_menu_item_activate(the_host->tray()->item(gtkhost::kQuitItem));
    });
    gtk_menu_item_activate(the_host->tray()->item(gtkhost::kShowWindowItem));
  });
  evaluate("window.__VEDIDED__.window.close()");
}

void close_by_button() {
  awaited = kLastStep;
  evaluate("window.__VEDIDED__.window.close()");
}

void on_probe_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value =
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    checks.add("probe ran", false, error != nullptr ? error->message : "no result");
    g_clear_error(&error);
    the_host->exit(2);
    return;
  }
  char* text = jsc_value_to_string(value);
  nlohmann::json list = nlohmann::json::parse(text != nullptr ? text : "", nullptr, false);
  g_free(text);
  g_object_unref(value);
  checks.add("probe ran", list.is_array());
  if (list.is_array()) {
    for (const auto& c : list) {
      checks.add(c.value("name", "?"), c.value("ok", false), c.value("detail", ""));
    }
  }
  awaited = "the window checks";
  check_x_window();
  if (options.mode == "first") {
    close_by_tray();
  } else {
    close_by_button();
  }
}

void run_probe(gtkhost::DesktopHost& host) {
  awaited = "the probe in the page";
  std::string body = read_text(VEDIDED_SMOKE_PROBE);
  int expected = 0;
  (void)big_reply(&expected);
  GVariantBuilder args;
  g_variant_builder_init(&args, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&args, "{sv}", "mode", g_variant_new_string(options.mode.c_str()));
  g_variant_builder_add(&args, "{sv}", "libraryDir", g_variant_new_string(options.library.c_str()));
  g_variant_builder_add(&args, "{sv}", "file",
                        g_variant_new_string((options.library / "tone.wav").c_str()));
  g_variant_builder_add(&args, "{sv}", "scriptFile",
                        g_variant_new_string((options.library / "scheme-probe.js").c_str()));
  g_variant_builder_add(&args, "{sv}", "awayUrl", g_variant_new_string(options.away_url.c_str()));
  g_variant_builder_add(&args, "{sv}", "scriptMarker", g_variant_new_string(kScriptMarker));
  g_variant_builder_add(&args, "{sv}", "sliderTrack", g_variant_new_string(kSliderTrack));
  g_variant_builder_add(&args, "{sv}", "expected", g_variant_new_int32(expected));
  webkit_web_view_call_async_javascript_function(host.web_view(), body.c_str(), -1,
                                                 g_variant_builder_end(&args), nullptr,
                                                 "smoke-probe.js", nullptr, on_probe_done, nullptr);
}

bool parse_args(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--mode") options.mode = argv[i + 1];
    if (key == "--library") options.library = argv[i + 1];
    if (key == "--shots") options.shots = argv[i + 1];
  }
  return (options.mode == "first" || options.mode == "second") && !options.library.empty() &&
         !options.shots.empty();
}

}  // namespace

int main(int argc, char** argv) {
  if (!parse_args(argc, argv)) {
    std::fprintf(stderr, "usage: %s --mode first|second --library DIR --shots DIR\n", argv[0]);
    return 64;
  }
  std::filesystem::create_directories(options.library);
  options.library = std::filesystem::canonical(options.library);
  write_wav(options.library / "tone.wav", 1);
  // Long enough that a tenth of a second, the seek bars' step, is well within a point of them.
  write_wav(options.library / kSliderTrack, 30);
  {
    // Large enough to be streamed in several chunks.
    std::ofstream script(options.library / "scheme-probe.js", std::ios::binary);
    for (int i = 0; i < 20000; ++i) script << "// filler line " << i << " of the streamed body\n";
    script << "window.__musicSchemeProbe = \"" << kScriptMarker << "\";\n";
  }

  // The update server: a manifest offering the running version, on 127.0.0.1.
  httplib::Server updates;
  std::atomic<int> manifest_requests{0};
  updates.Get(shell::kUpdateManifestPath, [&](const httplib::Request&, httplib::Response& res) {
    ++manifest_requests;
    res.set_content(R"({"version":"0.6.0","notes":"nothing new","platforms":{}})",
                    "application/json");
  });
  int port = updates.bind_to_any_port("127.0.0.1");
  std::thread server([&] { updates.listen_after_bind(); });
  std::string server_url = "http://127.0.0.1:" + std::to_string(port);
  setenv("VEDIDED_UPDATE_SERVER", server_url.c_str(), 1);
  options.away_url = server_url + "/away.html";

  gtkhost::RunOptions run;
  run.extra_commands = smoke_commands();
  run.on_setup = [](gtkhost::DesktopHost& host, shell::AppState& state) {
    the_host = &host;
    the_state = &state;
    (void)state.library_root.set(options.library);
    checks.add("tray built", host.tray() != nullptr && host.tray()->item("show_window") != nullptr);
    watch_navigations();
    after(kRunDeadlineMs, [] {
      checks.add("finished in time", false, "still waiting for " + awaited);
      the_host->exit(3);
    });
  };
  bool probed = false;
  run.on_page_loaded = [&probed](gtkhost::DesktopHost& host) {
    if (probed) return;
    probed = true;
    run_probe(host);
  };

  int code = gtkhost::run_with(argc, argv, std::move(run));
  updates.stop();
  server.join();

  checks.add("the run went through to its end", awaited == kLastStep,
             "it ended waiting for " + awaited);
  {
    std::lock_guard<std::mutex> lock(navigations.mutex);
    std::string loaded;
    for (const std::string& uri : navigations.loaded) loaded += uri + " ";
    checks.add("no page but the app's was loaded", navigations.loaded.empty(), loaded);
  }
  checks.add("update manifest fetched from the local server", manifest_requests.load() > 0);
  checks.add("running flag cleared", !shell::app_running().load());
  checks.add("exit code 0", code == 0, std::to_string(code));
  std::printf("%d passed, %d failed\n", checks.passed, checks.failed);
  return checks.failed == 0 ? 0 : 1;
}
