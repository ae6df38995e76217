// Start-up against the in-process host: the order of the hooks, the 8 MiB start-up thread, exit
// code 101 on the listed failures, and the setup hook's media server and tray steps.
#include "shell/startup.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>

#include <thread>

#include "shell/arg_kinds.h"
#include "shell/commands.h"
#include "shell/media_base_url.h"
#include "test_support/child_process.h"
#include "test_support/test_host.h"

namespace vedided::shell {
namespace {

using test_support::TestHost;

// Runs run() on a thread of its own (it returns only once the host's loop ends).
class Started {
 public:
  Started(TestHost& host, StartupConfig config)
      : host_(host), thread_([this, config = std::move(config)]() mutable {
          code_ = run(host_, std::move(config));
        }) {}
  // Each test declares its host before its Started, so this join happens while the host that run()
  // refers to still exists.
  ~Started() { finish(); }
  // Asks the host to exit on its main executor, then joins, so code_ is read only after the thread
  // has written it. A second call, such as the destructor's after a test's own, finds the thread
  // no longer joinable and just returns the stored code.
  int finish() {
    if (thread_.joinable()) {
      if (host_.hooks().setup) host_.on_main([this] { host_.exit(0); });
      thread_.join();
    }
    return code_;
  }

 private:
  TestHost& host_;
  int code_ = -1;
  // Must stay the last member: members are initialized in declaration order, so host_ and the
  // initial -1 in code_ are in place before the thread starts using them.
  std::thread thread_;
};

// The lambda keeps its own copy of the result, so an endpoint or an error can be handed to the
// setup step without opening a socket.
StartupConfig config_with_fake_server(Result<media::MediaEndpoint> port) {
  StartupConfig config;
  config.commands = commands();
  config.start_media_server = [port](AppState&, host::Host&) { return port; };
  return config;
}

// The usual soft limit of 1024 descriptors is raised to the hard one before the context is
// built, so that the servers and the commands share the larger one.
TEST(Startup, RaisesTheSoftDescriptorLimitToTheHard) {
  // Descriptor limits belong to the whole process, so the lowering is done in a child and the
  // other tests keep theirs. The first callback prepares the limit and returns the reason it could
  // not, with an empty string meaning that the test body can go on.
  const std::string not_run = test_support::in_child(
      []() -> std::string {
        rlimit limit{};
        // The soft limit is about to become 256, so a hard limit of 256 or less would leave no
        // difference for the raise to show.
        if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_max <= 256) {
          return "the hard descriptor limit leaves no room to lower the soft one";
        }
        limit.rlim_cur = 256;
        return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 ? "" : "the soft limit cannot be set";
      },
      [] {
        TestHost host;
        rlimit seen{};
        // Samples the limit during the context build rather than after start-up: a raise that came
        // later would leave 256 in seen and fail the comparison with the hard limit.
        host.context_builder = [&] {
          ::getrlimit(RLIMIT_NOFILE, &seen);
          return ok_status();
        };
        Started started(host, config_with_fake_server(media::MediaEndpoint{4242, "s3cr3t"}));
        ASSERT_TRUE(host.wait_until_running().ok());
        EXPECT_EQ(seen.rlim_cur, seen.rlim_max);
        EXPECT_EQ(started.finish(), 0);
      });
  if (!not_run.empty()) GTEST_SKIP() << not_run;
}

TEST(Startup, RegistersTheHooksAndServesCommandsAfterSetup) {
  TestHost host;
  std::thread::id caller = std::this_thread::get_id();
  size_t stack = 0;
  // The builder measures the stack of whichever thread it is called on, which is how the test sees
  // the size given to the start-up thread.
  host.context_builder = [&] {
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
    return ok_status();
  };
  Started started(host, config_with_fake_server(media::MediaEndpoint{4242, "s3cr3t"}));
  ASSERT_TRUE(host.wait_until_running().ok());
  EXPECT_NE(host.context_built_on(), caller);
  EXPECT_GE(stack, kStartupStackBytes);
  EXPECT_TRUE(static_cast<bool>(host.hooks().dispatch));
  EXPECT_TRUE(static_cast<bool>(host.hooks().music_scheme));
  EXPECT_FALSE(static_cast<bool>(host.hooks().window_event));

  host::Reply url = host.call("media_base_url").get();
  EXPECT_TRUE(url.ok);
  EXPECT_EQ(url.body, R"("http://127.0.0.1:4242/s3cr3t/")");
  // Shows that a name absent from the command table is answered with a rejection and not left
  // without a reply.
  host::Reply unknown = host.call("load_settings").get();
  EXPECT_EQ(unknown.body, "command load_settings not found");

  // Calls the hook directly, without the host in between; a URL with nothing after the root slash
  // is a bad request.
  host::SchemeResponse music = host.hooks().music_scheme({"GET", "music://localhost/", {}});
  EXPECT_EQ(music.status, 400);
  EXPECT_EQ(started.finish(), 0);
}

TEST(Startup, AFailedMediaServerLeavesTheUrlUnsetAndTheRestRunning) {
  // Two ways to have no server: an error, and an endpoint whose port is 0. Both must read as not
  // started, and neither may stop the start-up or print anything.
  for (Result<media::MediaEndpoint> port :
       {Result<media::MediaEndpoint>(Error{"start server failed: no"}),
        Result<media::MediaEndpoint>(media::MediaEndpoint{0, "s3cr3t"})}) {
    TestHost host;
    ::testing::internal::CaptureStderr();
    Started started(host, config_with_fake_server(port));
    ASSERT_TRUE(host.wait_until_running().ok());
    EXPECT_EQ(host.call("media_base_url").get().body, "media server not started");
    // Joins the run thread before the capture is read, so that output from shutting down counts
    // too.
    EXPECT_EQ(started.finish(), 0);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  }
}

// Leaves start_media_server as StartupConfig sets it, so the port and the secret differ from run
// to run and only the URL's shape can be checked.
TEST(Startup, TheRealMediaServerStoresItsLoopbackUrl) {
  TestHost host;
  StartupConfig config;
  config.commands = commands();
  Started started(host, std::move(config));
  ASSERT_TRUE(host.wait_until_running().ok());
  host::Reply url = host.call("media_base_url").get();
  ASSERT_TRUE(url.ok) << url.body;
  // The port, then the run's secret of 32 hex digits, as the path's one segment.
  EXPECT_THAT(url.body,
              ::testing::MatchesRegex(R"("http://127\.0\.0\.1:[1-9][0-9]*/[0-9a-f]{32}/")"));
}

TEST(Startup, FailuresEndWithExitCode101AndOneLineOnStderr) {
  struct Case {
    const char* what;
    Status context;
    Status ran;
    bool duplicate_command;
    bool tray_fails;
    const char* stderr_start;
  };
  // Each row breaks one thing and leaves the rest working, so the message on stderr can only come
  // from that step.
  const Case cases[] = {
      {"context build fails", Error{"bad config"}, ok_status(), false, false,
       "error while creating the generated application context: bad config"},
      {"host run fails", ok_status(), Error{"display gone"}, false, false,
       "error while running the application: display gone"},
      {"setup (tray) fails", ok_status(), ok_status(), false, true,
       "error while running the application: no default window icon configured for tray"},
      {"two commands share a name", ok_status(), ok_status(), true, false,
       "[Vedided] invalid command table: duplicate command name media_base_url"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestHost host;
    host.context_status = c.context;
    host.run_status = c.ran;
    StartupConfig config = config_with_fake_server(media::MediaEndpoint{1, "s3cr3t"});
    if (c.duplicate_command) {
      // Appending the whole table again repeats every name in it, yet only one name may be
      // reported, since stderr is compared in full below.
      auto again = commands();
      config.commands.insert(config.commands.end(), again.begin(), again.end());
    }
    if (c.tray_fails) {
      config.build_tray = [](AppState&, host::Host&) -> Status {
        return Error{"no default window icon configured for tray"};
      };
    }
    ::testing::internal::CaptureStderr();
    int code = -1;
    std::thread runner([&] { code = run(host, std::move(config)); });
    // Only the case with a failing run status gets as far as a running loop, so only there must
    // the test end it. It asks for exit code 0, and the failed status must still turn the result
    // into 101. In the other cases run() returns by itself, and waiting for the loop would be
    // wrong.
    if (c.context.ok() && !c.duplicate_command && !c.tray_fails) {
      ASSERT_TRUE(host.wait_until_running().ok());
      host.on_main([&] { host.exit(0); });
    }
    runner.join();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(code, kStartupFailureExitCode);
    // Compares the whole output, not just its start: a second line or a missing newline fails the
    // case.
    EXPECT_EQ(err, std::string(c.stderr_start) + "\n");
  }
}

// Calls setup_app directly with no loop running. The tray step records what media_base_url gives
// at that moment, so finding the URL as the second step proves that it was stored before the tray
// was built, not merely that the server was started first.
TEST(Startup, SetupRunsTheMediaServerBeforeTheTray) {
  AppState state;
  TestHost host;
  std::vector<std::string> steps;
  StartupConfig config;
  config.start_media_server = [&](AppState&, host::Host&) -> Result<media::MediaEndpoint> {
    steps.push_back("media server");
    return media::MediaEndpoint{9, "s3cr3t"};
  };
  config.build_tray = [&](AppState& s, host::Host&) {
    Result<std::string> url = media_base_url(s);
    // Records the error text when there is no URL, so the same config can serve the poisoned state
    // below.
    steps.push_back(url ? *url : url.error());
    return ok_status();
  };
  EXPECT_TRUE(setup_app(state, host, config).ok());
  EXPECT_EQ(steps, (std::vector<std::string>{"media server", "http://127.0.0.1:9/s3cr3t/"}));

  // A poisoned URL lock fails the store silently; the tray is still built.
  AppState poisoned;
  poisoned.media_base_url.poison();
  steps.clear();
  EXPECT_TRUE(setup_app(poisoned, host, config).ok());
  EXPECT_EQ(steps, (std::vector<std::string>{"media server", "state poisoned"}));
}

TEST(StartupThread, GivesTheRequestedStackAndReportsACreationFailure) {
  size_t stack = 0;
  std::thread::id ran_on;
  // The locals are read without a lock right after this call, which relies on it returning only
  // once the body has finished.
  Status ok = run_on_thread_with_stack(kStartupStackBytes, [&] {
    ran_on = std::this_thread::get_id();
    pthread_attr_t attr;
    pthread_getattr_np(pthread_self(), &attr);
    pthread_attr_getstacksize(&attr, &stack);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_NE(ran_on, std::this_thread::get_id());
  EXPECT_GE(stack, kStartupStackBytes);
  // The upper bound catches a thread that got some much larger default instead of the requested
  // size: for 8 MiB asked, anything from 8 up to just under 16 MiB passes.
  EXPECT_LT(stack, 2 * kStartupStackBytes);

  bool ran = false;
  // 2^62 bytes is 4 EiB, more than a process can map, so the thread cannot be created. The failure
  // must come back as a status with a message, and the body must not run on some other thread
  // instead.
  Status failed = run_on_thread_with_stack(size_t{1} << 62, [&] { ran = true; });
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(failed.error().empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace vedided::shell
