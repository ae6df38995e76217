// The test host's platform: a window, dialogs, a launcher and a trash that do what a test can
// observe and steer instead of touching a desktop. Every call is recorded in order; dialogs take
// their answers from queues the test fills through the control endpoints. Thread-safe.
#pragma once

#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"
#include "platform/host.h"
#include "shell/page_modules.h"

namespace vedided::testhost {

// The ordered log of platform calls, each a JSON object {"module", "op", ...details}.
class CallLog {
 public:
  void add(nlohmann::json call);
  nlohmann::json calls() const;  // an array, oldest first
  void clear();

 private:
  mutable std::mutex mutex_;
  nlohmann::json calls_ = nlohmann::json::array();
};

// The window `main`: records each operation and keeps its visible, minimised and maximised
// state. close() asks `close_requested` (true: vetoed); a close that is not vetoed hides the
// window and is recorded as "destroyed", but the test host keeps serving so the test can look.
class RecordingWindow final : public host::WindowOps {
 public:
  explicit RecordingWindow(CallLog& log) : log_(log) {}
  std::function<bool()> close_requested;

  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status focus() override;
  Status minimize() override;
  Status maximize() override;
  Status unmaximize() override;
  Result<bool> is_maximized() override;
  Status close() override;
  Status start_drag() override;

  // {"visible", "minimized", "maximized"}.
  nlohmann::json state() const;

 private:
  Status record(const char* op);
  CallLog& log_;
  mutable std::mutex mutex_;
  bool visible_ = true;
  bool minimized_ = false;
  bool maximized_ = false;
};

using host::MessageButtons;

const char* kind_name(host::MessageKind kind);
const char* buttons_name(MessageButtons buttons);

// Dialogs answered from queues. A message box takes the next queued answer, or without one
// answers as a dismissal would (true for an OK-only box, false for a question). The folder picker
// takes the next queued folder (or queued cancel), and is cancelled when none is queued.
class ScriptedDialogs final : public host::Dialogs {
 public:
  explicit ScriptedDialogs(CallLog& log) : log_(log) {}
  void message(std::string_view title, std::string_view text, host::MessageKind kind) override;
  bool confirm(std::string_view title, std::string_view text, host::MessageKind kind) override;
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override;

  // The page's dialog.message: one box with the given buttons.
  bool message_box(std::string_view title, std::string_view text, host::MessageKind kind,
                   MessageButtons buttons);

  void queue_message_answer(bool answer);
  // Nothing: the picker is cancelled.
  void queue_folder(std::optional<std::filesystem::path> folder);

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::deque<bool> answers_;
  std::deque<std::optional<std::filesystem::path>> folders_;
};

// Records what would be handed to the desktop and reports success.
class RecordingLauncher final : public host::Launcher {
 public:
  explicit RecordingLauncher(CallLog& log) : log_(log) {}
  Status show_in_folder(const std::filesystem::path& path) override;
  Status show_properties(const std::filesystem::path& path) override;
  Status open_url(std::string_view url) override;

 private:
  CallLog& log_;
};

// A trash folder of the freedesktop.org layout: the file moves to `root`/files under a free name
// and `root`/info gets its .trashinfo record. Records every call.
class FolderTrash final : public host::Trash {
 public:
  FolderTrash(CallLog& log, std::filesystem::path root) : log_(log), root_(std::move(root)) {}
  Status move_to_trash(const std::filesystem::path& path) override;

 private:
  CallLog& log_;
  std::filesystem::path root_;
  std::mutex mutex_;
};

// $XDG_DATA_HOME/Trash, else ~/.local/share/Trash.
std::filesystem::path default_trash_root();

}  // namespace vedided::testhost
