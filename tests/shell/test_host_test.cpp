// The test host itself: its main executor is one thread, events keep their order, and calls
// reach the registered dispatcher or get the host's unknown-command rejection.
#include "test_support/test_host.h"

#include <gtest/gtest.h>

#include <thread>

namespace vedided::test_support {
namespace {

TEST(TestHost, EventsFromOneThreadKeepTheirOrder) {
  TestHost host;
  std::thread other([&] {
    for (int i = 0; i < 100; ++i) (void)host.events().emit("tick", std::to_string(i));
  });
  other.join();
  // Read after the join, so all 100 events have been emitted.
  auto events = host.recorded_events();
  ASSERT_EQ(events.size(), 100u);
  for (int i = 0; i < 100; ++i) {
    EXPECT_EQ(events[i].name, "tick");
    // Events are emitted as text but recorded as parsed values: the text "7" compares equal to the
    // number 7.
    EXPECT_EQ(events[i].payload, i);
  }
}

TEST(TestHost, CallsWithoutAMatchingCommandGetTheHostsRejection) {
  TestHost host;
  // run() was not called, so no dispatch hook is registered and the host itself has to answer.
  host::Reply r = host.call("nothing_here").get();
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.body, "command nothing_here not found");
}

TEST(TestHost, RunCallsSetupOnTheMainExecutorAndReturnsAfterExit) {
  TestHost host;
  std::thread::id setup_thread;
  host::AppHooks hooks;
  hooks.setup = [&] {
    setup_thread = std::this_thread::get_id();
    return ok_status();
  };
  hooks.dispatch = [](host::Invocation& call) {
    // Returning false leaves the call unanswered for the host to reject; true means that the reply
    // has been given.
    if (call.name != "echo") return false;
    call.reply(host::Reply::success(call.args.dump()));
    return true;
  };
  // Starts as an error, so the final check passes only if run() returned and stored a success.
  Status ran = Error{"not run"};
  std::thread loop([&] { ran = host.run(std::move(hooks)); });
  ASSERT_TRUE(host.wait_until_running().ok());
  host::Reply r = host.call("echo", {{"a", 1}}).get();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, R"({"a":1})");
  // on_main hands back the lambda's result, here the id of the main executor's thread.
  EXPECT_EQ(setup_thread, host.on_main([] { return std::this_thread::get_id(); }));
  host.on_main([&] { host.exit(0); });
  loop.join();
  EXPECT_TRUE(ran.ok());
  EXPECT_EQ(host.exit_code(), 0);
}

}  // namespace
}  // namespace vedided::test_support
