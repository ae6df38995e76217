/*
 * Stands in for a desktop with in-memory state, scripted answers and a real trash folder on disk.
 * Each platform call appends a JSON entry to the shared CallLog, which therefore holds the order
 * across window, dialogs, launcher and trash. Objects with state guard it with a mutex of their
 * own, and the window holds its mutex while it appends, so the lock order is object first, log
 * second. A dialog answer has to be queued before the box or picker opens, since neither waits for
 * one.
 */
#include "host/testhost/platform_doubles.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <system_error>

#include "common/fs.h"

namespace vedided::testhost {

using nlohmann::json;

namespace {

std::string path_text(const std::filesystem::path& p) { return p.string(); }

json call(const char* module, const char* op) { return json{{"module", module}, {"op", op}}; }

}  // namespace

void CallLog::add(json entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_.push_back(std::move(entry));
}

// Returns a copy made under the lock, so the caller can serialise it while other threads go on
// adding.
json CallLog::calls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  calls_ = json::array();
}

// Takes no lock of its own, since show(), hide() and others call it with `mutex_` held and a
// std::mutex cannot be locked twice by one thread.
Status RecordingWindow::record(const char* op) {
  log_.add(call("window", op));
  return ok_status();
}

Status RecordingWindow::show() {
  std::lock_guard<std::mutex> lock(mutex_);
  visible_ = true;
  return record("show");
}
Status RecordingWindow::hide() {
  std::lock_guard<std::mutex> lock(mutex_);
  visible_ = false;
  return record("hide");
}
Status RecordingWindow::unminimize() {
  std::lock_guard<std::mutex> lock(mutex_);
  minimized_ = false;
  return record("unminimize");
}
Status RecordingWindow::focus() { return record("focus"); }
Status RecordingWindow::minimize() {
  std::lock_guard<std::mutex> lock(mutex_);
  minimized_ = true;
  return record("minimize");
}
Status RecordingWindow::maximize() {
  std::lock_guard<std::mutex> lock(mutex_);
  maximized_ = true;
  return record("maximize");
}
Status RecordingWindow::unmaximize() {
  std::lock_guard<std::mutex> lock(mutex_);
  maximized_ = false;
  return record("unmaximize");
}
Result<bool> RecordingWindow::is_maximized() {
  std::lock_guard<std::mutex> lock(mutex_);
  log_.add(call("window", "is_maximized"));
  return maximized_;
}
Status RecordingWindow::close() {
  (void)record("close");
  // Not under the lock: the close handler may hide the window itself.
  if (close_requested && close_requested()) return ok_status();
  // The state changes only now, after the handler declined to veto; a vetoed close adds no
  // "destroyed" entry.
  std::lock_guard<std::mutex> lock(mutex_);
  visible_ = false;
  return record("destroyed");
}
Status RecordingWindow::start_drag() { return record("start_drag"); }

json RecordingWindow::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return json{{"visible", visible_}, {"minimized", minimized_}, {"maximized", maximized_}};
}

const char* kind_name(host::MessageKind kind) {
  switch (kind) {
    case host::MessageKind::kWarning:
      return "warning";
    case host::MessageKind::kError:
      return "error";
    case host::MessageKind::kInfo:
      break;
  }
  return "info";
}

const char* buttons_name(MessageButtons buttons) {
  switch (buttons) {
    case MessageButtons::kYesNo:
      return "yesNo";
    case MessageButtons::kOkCancel:
      return "okCancel";
    case MessageButtons::kOk:
      break;
  }
  return "ok";
}

bool ScriptedDialogs::message_box(std::string_view title, std::string_view text,
                                  host::MessageKind kind, MessageButtons buttons) {
  bool answer = buttons == MessageButtons::kOk;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!answers_.empty()) {
      answer = answers_.front();
      answers_.pop_front();
    }
  }
  // A queued answer is used up even here: with `false` queued, an OK box pops it and returns true,
  // and a question asked next finds the queue empty and returns false.
  if (buttons == MessageButtons::kOk) answer = true;  // an OK box has no other answer
  json entry = call("dialog", "message");
  entry["title"] = std::string(title);
  entry["text"] = std::string(text);
  entry["kind"] = kind_name(kind);
  entry["buttons"] = buttons_name(buttons);
  entry["answer"] = answer;
  log_.add(std::move(entry));
  return answer;
}

void ScriptedDialogs::message(std::string_view title, std::string_view text,
                              host::MessageKind kind) {
  (void)message_box(title, text, kind, MessageButtons::kOk);
}

bool ScriptedDialogs::confirm(std::string_view title, std::string_view text,
                              host::MessageKind kind) {
  return message_box(title, text, kind, MessageButtons::kOkCancel);
}

std::optional<std::filesystem::path> ScriptedDialogs::pick_folder(std::string_view title) {
  std::optional<std::filesystem::path> answer;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!folders_.empty()) {
      answer = std::move(folders_.front());
      folders_.pop_front();
    }
  }
  json entry = call("dialog", "pick_folder");
  entry["title"] = std::string(title);
  // A queued cancel and an empty queue both leave `answer` empty, so both are logged as null.
  entry["answer"] = answer ? json(path_text(*answer)) : json(nullptr);
  log_.add(std::move(entry));
  return answer;
}

void ScriptedDialogs::queue_message_answer(bool answer) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(answer);
}

void ScriptedDialogs::queue_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard<std::mutex> lock(mutex_);
  folders_.push_back(std::move(folder));
}

Status RecordingLauncher::show_in_folder(const std::filesystem::path& path) {
  json entry = call("launcher", "show_in_folder");
  entry["path"] = path_text(path);
  log_.add(std::move(entry));
  return ok_status();
}

Status RecordingLauncher::show_properties(const std::filesystem::path& path) {
  json entry = call("launcher", "show_properties");
  entry["path"] = path_text(path);
  log_.add(std::move(entry));
  return ok_status();
}

Status RecordingLauncher::open_url(std::string_view url) {
  json entry = call("launcher", "open_url");
  entry["url"] = std::string(url);
  log_.add(std::move(entry));
  return ok_status();
}

namespace {

std::string deletion_date_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &local);
  return buf;
}

// The .trashinfo Path value: the absolute path, bytes outside the unreserved set percent-escaped.
std::string escaped_path(const std::string& path) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: a byte such as 0xC3 must shift to 12, not to a negative index. A
  // space (0x20) gives "%20", and the two UTF-8 bytes of é give "%C3%A9".
  for (unsigned char ch : path) {
    bool keep = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~';
    if (keep) {
      out += static_cast<char>(ch);
    } else {
      out += '%';
      out += kHex[ch >> 4];
      out += kHex[ch & 15];
    }
  }
  return out;
}

}  // namespace

Status FolderTrash::move_to_trash(const std::filesystem::path& path) {
  // Logged before anything can fail, so a refused move shows up in the log as well.
  json entry = call("trash", "move_to_trash");
  entry["path"] = path_text(path);
  log_.add(std::move(entry));

  std::lock_guard<std::mutex> lock(mutex_);
  std::error_code ec;
  std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  if (ec) return Error{ec.message()};
  // symlink_status looks at the link itself, so a link whose target is gone still counts as
  // present and can be trashed.
  if (!std::filesystem::exists(std::filesystem::symlink_status(absolute, ec))) {
    return Error{std::strerror(ENOENT)};
  }
  std::filesystem::path files = root_ / "files";
  std::filesystem::path info = root_ / "info";
  // Both folders are made before the file moves, so a failure here leaves it where it was.
  std::filesystem::create_directories(files, ec);
  if (!ec) std::filesystem::create_directories(info, ec);
  if (ec) return Error{ec.message()};

  std::string base = absolute.filename().string();
  // Tries song.mp3, then song.mp3.2, song.mp3.3 and so on until a name is free in both folders; a
  // leftover .trashinfo alone also blocks a name, because the record written below would overwrite
  // it.
  for (int n = 1;; ++n) {
    std::string name = n == 1 ? base : base + "." + std::to_string(n);
    std::filesystem::path target = files / name;
    if (std::filesystem::exists(std::filesystem::symlink_status(target, ec)) ||
        std::filesystem::exists(info / (name + ".trashinfo"), ec)) {
      continue;
    }
    // The check above cannot hold the name against another process, so the rename itself must
    // refuse to replace. Its failure is returned; no further name is tried.
    Status moved = fs::rename_no_replace(absolute, target, fs::system_env());  // the host's own
    if (!moved) return moved;
    // Written after the move, so a failed rename leaves no record without a file.
    std::ofstream record(info / (name + ".trashinfo"));
    record << "[Trash Info]\nPath=" << escaped_path(absolute.string())
           << "\nDeletionDate=" << deletion_date_now() << "\n";
    return ok_status();
  }
}

std::filesystem::path default_trash_root() {
  const char* data = std::getenv("XDG_DATA_HOME");
  // A relative or empty XDG_DATA_HOME is passed over: "data" falls through to HOME, while "/tmp/x"
  // gives /tmp/x/Trash. Without HOME the path starts at the current folder.
  if (data != nullptr && data[0] == '/') return std::filesystem::path(data) / "Trash";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home != nullptr ? home : ".") / ".local" / "share" / "Trash";
}

}  // namespace vedided::testhost
