// A dispatcher over test commands, with a test host, a runtime and a state of its own. Calls are
// dispatched on the test thread (standing in for the main thread) and their replies awaited.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shell/app_state.h"
#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "test_support/patience.h"
#include "test_support/test_host.h"

namespace vedided::shell::testing {

struct Outcome {
  bool matched = false;
  std::optional<host::Reply> reply;  // set when a reply came
};

class DispatchFixture {
 public:
  explicit DispatchFixture(std::vector<CommandDescriptor> commands, bool with_state = true,
                           MemoryReturn::Options memory = {})
      : runtime_(2, 2) {
    CommandEnv env{&host_, with_state ? &state_ : nullptr, &runtime_, nullptr};
    auto created = Dispatcher::create(std::move(commands), env, std::move(memory));
    EXPECT_TRUE(created.ok()) << created.error();
    dispatcher_ = std::move(*created);
  }

  // Dispatches on this thread and waits for the one reply of a matched call (no reply after
  // test_support::kPatience).
  Outcome call(std::string name, nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<host::Reply>>();
    auto future = promise->get_future();
    auto count = std::make_shared<std::atomic<int>>(0);
    host::Invocation inv{std::move(name), std::move(args), "main", [promise, count](host::Reply r) {
                           if (count->fetch_add(1) == 0) promise->set_value(std::move(r));
                         }};
    Outcome out;
    out.matched = dispatcher_->dispatch_command(inv);
    if (!out.matched) {
      EXPECT_TRUE(static_cast<bool>(inv.reply)) << "an unmatched call must be left untouched";
      return out;
    }
    if (future.wait_for(test_support::kPatience) == std::future_status::ready) {
      out.reply = future.get();
    }
    return out;
  }

  // The reply of a call that must match; a failed reply gives "ERR:" + its text.
  std::string reply_text(std::string name, nlohmann::json args = nlohmann::json::object()) {
    Outcome out = call(std::move(name), std::move(args));
    if (!out.matched) return "UNKNOWN";
    if (!out.reply) return "NO REPLY";
    return out.reply->ok ? out.reply->body : "ERR:" + out.reply->body;
  }

  Dispatcher& dispatcher() { return *dispatcher_; }
  AppState& state() { return state_; }
  test_support::TestHost& host() { return host_; }
  Runtime& runtime() { return runtime_; }

 private:
  test_support::TestHost host_;
  AppState state_;
  std::unique_ptr<Dispatcher> dispatcher_;  // before the runtime: its threads are joined first
  Runtime runtime_;
};

}  // namespace vedided::shell::testing
