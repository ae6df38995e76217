// An in-process application host for tests: records events, runs its "main thread" on a serial
// executor of its own, and answers window, dialog, launcher and trash calls from scripted fakes
// that record what they were asked. Thread-safe where the real hosts are.
#pragma once

#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/application.h"
#include "platform/host.h"
#include "platform/invocation.h"
#include "shell/serial_executor.h"

namespace vedided::test_support {

struct RecordedEvent {
  std::string name;
  nlohmann::json payload;  // the text read back
  std::string text;        // the payload as emitted
};

// Keeps every emitted event in emit order.
class RecordingEventSink final : public host::EventSink {
 public:
  Status emit(std::string_view name, std::string payload_json) override {
    nlohmann::json payload = nlohmann::json::parse(payload_json);
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({std::string(name), std::move(payload), std::move(payload_json)});
    return ok_status();
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// A window that records the operations asked of it; `fail` makes every operation fail.
class FakeWindow final : public host::WindowOps {
 public:
  Status show() override {
    return record("show", [this] { visible = true; });
  }
  Status hide() override {
    return record("hide", [this] { visible = false; });
  }
  Status unminimize() override {
    return record("unminimize", [this] { minimized = false; });
  }
  Status focus() override {
    return record("focus", [] {});
  }
  Status minimize() override {
    return record("minimize", [this] { minimized = true; });
  }
  Status maximize() override {
    return record("maximize", [this] { maximized = true; });
  }
  Status unmaximize() override {
    return record("unmaximize", [this] { maximized = false; });
  }
  Result<bool> is_maximized() override {
    calls.push_back("is_maximized");
    if (fail) return Error{"window operation failed"};
    return maximized;
  }
  Status close() override {
    return record("close", [this] { visible = false; });
  }
  Status start_drag() override {
    return record("start_drag", [] {});
  }

  std::vector<std::string> calls;
  bool visible = true;
  bool minimized = false;
  bool maximized = false;
  bool fail = false;

 private:
  template <class F>
  Status record(const char* name, F apply) {
    calls.push_back(name);
    if (fail) return Error{"window operation failed"};
    apply();
    return ok_status();
  }
};

class FakeDialogs final : public host::Dialogs {
 public:
  void message(std::string_view title, std::string_view text, host::MessageKind) override {
    shown.push_back(std::string(title) + ": " + std::string(text));
  }
  bool confirm(std::string_view title, std::string_view text, host::MessageKind) override {
    shown.push_back(std::string(title) + ": " + std::string(text));
    return confirm_answer;
  }
  std::optional<std::filesystem::path> pick_folder(std::string_view title) override {
    shown.push_back(std::string(title));
    return picked_folder;
  }

  std::vector<std::string> shown;
  bool confirm_answer = true;
  std::optional<std::filesystem::path> picked_folder;
};

class FakeLauncher final : public host::Launcher {
 public:
  Status show_in_folder(const std::filesystem::path& path) override {
    return record("show_in_folder " + path.string());
  }
  Status show_properties(const std::filesystem::path& path) override {
    return record("show_properties " + path.string());
  }
  Status open_url(std::string_view url) override { return record("open_url " + std::string(url)); }

  std::vector<std::string> calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  std::optional<std::string> failure;  // when set, every call fails with this text

 private:
  Status record(std::string call) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(std::move(call));
    if (failure) return Error{*failure};
    return ok_status();
  }
  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeTrash final : public host::Trash {
 public:
  Status move_to_trash(const std::filesystem::path& path) override {
    std::lock_guard<std::mutex> lock(mutex_);
    trashed_.push_back(path);
    if (failure) return Error{*failure};
    return ok_status();
  }
  std::vector<std::filesystem::path> trashed() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return trashed_;
  }
  std::optional<std::string> failure;

 private:
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> trashed_;
};

class TestHost final : public host::Application {
 public:
  TestHost() { windows_["main"] = std::make_unique<FakeWindow>(); }

  // ---- host::Host
  host::EventSink& events() override { return events_; }
  host::MainExecutor& main_executor() override { return main_; }
  host::WindowOps* window(std::string_view label) override {
    auto it = windows_.find(std::string(label));
    return it == windows_.end() ? nullptr : it->second.get();
  }
  host::Dialogs& dialogs() override { return dialogs_; }
  host::Launcher& launcher() override { return launcher_; }
  host::Trash& trash() override { return trash_; }
  void exit(int code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    exit_code_ = code;
    changed_.notify_all();
  }

  // ---- host::Application
  Status build_context() override {
    context_built_on_ = std::this_thread::get_id();
    return context_builder ? context_builder() : context_status;
  }
  // Calls the setup hook on the main executor, then serves calls until exit() is asked.
  Status run(host::AppHooks hooks) override {
    hooks_ = std::move(hooks);
    Status setup = on_main([this] { return hooks_.setup ? hooks_.setup() : ok_status(); });
    {
      std::lock_guard<std::mutex> lock(mutex_);
      setup_status_ = setup;
      changed_.notify_all();
    }
    if (!setup) return setup;
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return exit_code_.has_value(); });
    return run_status;
  }

  // ---- test controls
  // Runs fn on the main executor and waits for its value. Never from the executor itself (it would
  // wait for its own thread).
  template <class F>
  auto on_main(F fn) -> decltype(fn()) {
    using R = decltype(fn());
    std::packaged_task<R()> task(std::move(fn));
    std::future<R> done = task.get_future();
    auto shared = std::make_shared<std::packaged_task<R()>>(std::move(task));
    main_.post([shared] { (*shared)(); });
    return done.get();
  }

  // Waits until run() has called the setup hook; its outcome.
  Status wait_until_running() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return setup_status_.has_value(); });
    return *setup_status_;
  }

  // Hands a call to the registered dispatcher on the main executor, as the page would. An unknown
  // name is rejected with the host's own text.
  std::future<host::Reply> call(std::string name, nlohmann::json args = nlohmann::json::object(),
                                std::string window = "main") {
    auto promise = std::make_shared<std::promise<host::Reply>>();
    std::future<host::Reply> reply = promise->get_future();
    main_.post([this, promise, name = std::move(name), args = std::move(args),
                window = std::move(window)]() mutable {
      host::Invocation call{name, std::move(args), std::move(window),
                            [promise](host::Reply r) { promise->set_value(std::move(r)); }};
      if (!hooks_.dispatch || !hooks_.dispatch(call)) {
        promise->set_value(host::Reply::failure(host::unknown_command_message(name)));
      }
    });
    return reply;
  }

  std::vector<RecordedEvent> recorded_events() const { return events_.events(); }
  FakeWindow& main_window() { return *windows_.at("main"); }
  void remove_main_window() { windows_.erase("main"); }
  FakeDialogs& fake_dialogs() { return dialogs_; }
  FakeLauncher& fake_launcher() { return launcher_; }
  FakeTrash& fake_trash() { return trash_; }
  const host::AppHooks& hooks() const { return hooks_; }
  std::optional<int> exit_code() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return exit_code_;
  }
  std::thread::id context_built_on() const { return context_built_on_; }

  Status context_status;  // what build_context() gives, unless context_builder is set
  std::function<Status()> context_builder;
  Status run_status;  // what run() gives after exit()

 private:
  RecordingEventSink events_;
  FakeDialogs dialogs_;
  FakeLauncher launcher_;
  FakeTrash trash_;
  std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
  host::AppHooks hooks_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<int> exit_code_;
  std::optional<Status> setup_status_;
  std::thread::id context_built_on_;
  // Last member: its thread is joined first, before anything it may touch goes away.
  host::SerialExecutor main_;
};

}  // namespace vedided::test_support
