// The platform seams of the core: plain interfaces that the desktop host (GTK) and the test hosts
// implement. Nothing here names a toolkit; the core reaches the platform only through these.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace vedided::host {

// Delivers named events to every listener of the page. `payload_json` is the payload as compact
// JSON text, written by the sender with the project's JSON writer in its record's key order; the
// host hands it on byte for byte. Callable from any thread; events reach the page in the order of
// the emit calls. Fails only when the event cannot be delivered at all (the callers usually
// ignore it).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual Status emit(std::string_view name, std::string payload_json) = 0;
};

// Runs functions on the main thread (the GTK loop, or a test host's serial thread), one at a
// time in the order they were posted. post() is callable from any thread and never blocks.
class MainExecutor {
 public:
  virtual ~MainExecutor() = default;
  virtual void post(std::function<void()> fn) = 0;
};

// One window of the application. Main thread only; each call reports the toolkit's failure.
class WindowOps {
 public:
  virtual ~WindowOps() = default;
  virtual Status show() = 0;
  virtual Status hide() = 0;
  virtual Status unminimize() = 0;
  virtual Status focus() = 0;
  virtual Status minimize() = 0;
  virtual Status maximize() = 0;
  virtual Status unmaximize() = 0;
  virtual Result<bool> is_maximized() = 0;
  virtual Status close() = 0;
  // Starts moving the window with the pointer (the page's drag region).
  virtual Status start_drag() = 0;
};

enum class MessageKind { kInfo, kWarning, kError };

// Modal native dialogs. Main thread only; each call returns when the user has answered (a nested
// event loop may run meanwhile).
class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual void message(std::string_view title, std::string_view text, MessageKind kind) = 0;
  // True when the user confirmed.
  virtual bool confirm(std::string_view title, std::string_view text, MessageKind kind) = 0;
  // The chosen folder, or nothing when the user cancelled.
  virtual std::optional<std::filesystem::path> pick_folder(std::string_view title) = 0;
};

// Hands paths and URLs to the desktop. Any thread; failures carry the platform's cause.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens the file manager with the file selected (or its folder when selecting is unsupported).
  virtual Status show_in_folder(const std::filesystem::path& path) = 0;
  virtual Status show_properties(const std::filesystem::path& path) = 0;
  // Opens the URL with the default handler, never through a shell.
  virtual Status open_url(std::string_view url) = 0;
};

// The desktop's trash. Any thread; failure carries the platform's cause.
class Trash {
 public:
  virtual ~Trash() = default;
  virtual Status move_to_trash(const std::filesystem::path& path) = 0;
};

// The platform facilities of one running application, as command bodies and handlers reach them.
class Host {
 public:
  virtual ~Host() = default;
  virtual EventSink& events() = 0;
  virtual MainExecutor& main_executor() = 0;
  // The window with this label, or null when it does not exist. Main thread only.
  virtual WindowOps* window(std::string_view label) = 0;
  virtual Dialogs& dialogs() = 0;
  virtual Launcher& launcher() = 0;
  virtual Trash& trash() = 0;
  // Asks the event loop to end the application with this exit code. Main thread only.
  virtual void exit(int code) = 0;
};

}  // namespace vedided::host
