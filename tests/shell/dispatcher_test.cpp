// Name matching, reply forms, failures at the boundary, and the order and overlap of calls.
#include "shell/dispatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "shell/arg_kinds.h"
#include "shell/dispatch_fixture.h"
#include "shell/pending.h"
#include "test_support/command_catalogue.h"

namespace vedided::shell {
namespace {

using nlohmann::json;

// The page's command names, each answering with its own name.
std::vector<CommandDescriptor> named_commands() {
  std::vector<CommandDescriptor> t;
  for (const test_support::CatalogueEntry& c : test_support::kCommandCatalogue) {
    // The body captures this pointer by value, so it does not depend on the loop's reference after
    // the iteration ends.
    const char* name = c.name;
    t.push_back(make_command(name, Runs::kSync, [name] { return std::string(name); }));
  }
  return t;
}

TEST(DispatcherNames, OnlyTheExactBytesMatch) {
  testing::DispatchFixture f(named_commands());
  for (const test_support::CatalogueEntry& c : test_support::kCommandCatalogue) {
    // The reply is JSON, so the expected name is dumped with its quotes. As each body answers with
    // its own name, a lookup that ran the wrong command would show up here.
    EXPECT_EQ(f.reply_text(c.name), json(c.name).dump()) << c.name;
  }
  // Near misses in case, spacing, length and punctuation. The entry of 14 bytes is the 13
  // characters of load_settings plus a NUL; it needs the constructor with a length, since a plain
  // C string would end before the NUL and match.
  const std::string unknown[] = {"Load_settings",
                                 "load_settings ",
                                 " load_settings",
                                 "load_setting",
                                 "load_settingss",
                                 "LOAD_SETTINGS",
                                 "load-settings",
                                 "",
                                 "ensure_di",
                                 std::string(37, 'a'),
                                 "wifi_download_file_from_device_x",
                                 std::string(12, 'x'),
                                 std::string(17, 'x'),
                                 std::string(28, 'x'),
                                 std::string(35, 'x'),
                                 std::string(1000, 'x'),
                                 std::string("load_settings\0", 14),
                                 "deleteLyric",
                                 "plugin:dialog|open"};
  for (const std::string& name : unknown) {
    // For an unmatched call the fixture also checks that the invocation still holds its reply
    // function, so that the caller can pass the call on.
    testing::Outcome out = f.call(name);
    EXPECT_FALSE(out.matched) << name;
    EXPECT_FALSE(out.reply.has_value()) << name;
  }
}

TEST(Dispatcher, RefusesTablesWithDuplicateNamesOrMissingBodies) {
  std::vector<CommandDescriptor> t = named_commands();
  // Differs from the catalogue's command in how it runs and what it returns; the equal name alone
  // is enough for the refusal.
  t.push_back(make_command("ensure_dir", Runs::kAsync, [] { return true; }));
  CommandEnv env;
  auto created = Dispatcher::create(std::move(t), env);
  // Stops the test here on an unexpected success, because the next line reads the error.
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(created.error(), "duplicate command name ensure_dir");

  // A default-constructed descriptor has no body. It is given a name so that the error can say
  // which command is at fault.
  std::vector<CommandDescriptor> bodiless(1);
  bodiless[0].name = "x";
  EXPECT_EQ(Dispatcher::create(std::move(bodiless), env).error(), "command without a body: x");
}

struct Thing {
  std::string name;
  uint32_t n = 0;
  // The field order decides the reply's order: {"name":"t","n":3} keeps name first, although
  // sorting by key would put "n" in front.
  static const vedided::json::Record& json_record() {
    static const vedided::json::Record r("Thing", {vedided::json::field<&Thing::name>("name"),
                                                   vedided::json::field<&Thing::n>("n")});
    return r;
  }
};

TEST(Dispatcher, RepliesInTheirJsonForms) {
  std::vector<CommandDescriptor> t;
  t.push_back(make_command("nothing", Runs::kSync, []() -> Status { return ok_status(); }));
  t.push_back(make_command("void_body", Runs::kSync, [] {}));
  t.push_back(make_command("flag", Runs::kSync, [] { return Result<bool>(false); }));
  t.push_back(make_command("text", Runs::kSync,
                           [] { return std::string("\"quoted\"\n\x01 \xe4\xb8\xad"); }));
  t.push_back(make_command("empty", Runs::kSync, [] { return std::optional<std::string>(); }));
  t.push_back(make_command("list", Runs::kSync, [] { return std::vector<std::string>{"b", "a"}; }));
  t.push_back(make_command("bytes", Runs::kSync, [] { return std::vector<uint8_t>{0, 7, 255}; }));
  // A pair becomes an array of two elements, here the byte list and the type text.
  t.push_back(make_command("cover", Runs::kSync, [] {
    return std::optional<std::pair<std::vector<uint8_t>, std::string>>(
        std::pair<std::vector<uint8_t>, std::string>{{1, 2}, "image/png"});
  }));
  // JSON keys must be strings, but the order stays that of the numeric map: "2" comes before "10",
  // where sorting as text would reverse them.
  t.push_back(make_command("positions", Runs::kSync, [] {
    return std::map<size_t, std::vector<std::string>>{{10, {"x"}}, {2, {}}};
  }));
  t.push_back(make_command("record", Runs::kSync, [] { return Thing{"t", 3}; }));
  t.push_back(make_command("records", Runs::kSync, [] {
    return std::vector<Thing>{{"a", 1}, {"b", 2}};
  }));
  t.push_back(make_command("number", Runs::kSync, [] { return 180.0; }));
  // Already JSON, so it is sent as it stands. Keeping "z" before "a" shows that it is not parsed
  // and written again, which would sort the keys.
  t.push_back(make_command("prewritten", Runs::kSync,
                           [] { return Result<JsonText>(JsonText{R"({"z":1,"a":2})"}); }));
  testing::DispatchFixture f(std::move(t));

  const std::pair<const char*, const char*> cases[] = {
      {"nothing", "null"},
      {"void_body", "null"},
      {"flag", "false"},
      {"text", "\"\\\"quoted\\\"\\n\\u0001 \xe4\xb8\xad\""},
      {"empty", "null"},
      {"list", R"(["b","a"])"},
      {"bytes", "[0,7,255]"},
      {"cover", R"([[1,2],"image/png"])"},
      {"positions", R"({"2":[],"10":["x"]})"},
      {"record", R"({"name":"t","n":3})"},
      {"records", R"([{"name":"a","n":1},{"name":"b","n":2}])"},
      {"number", "180.0"},
      {"prewritten", R"({"z":1,"a":2})"},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(f.reply_text(name), expected) << name;
}

TEST(Dispatcher, FailuresReachThePageVerbatimAndNothingThrowsAcrossIt) {
  std::vector<CommandDescriptor> t;
  t.push_back(make_command("fails", Runs::kSync,
                           []() -> Result<int> { return Error{"写入失败: disk full"}; }));
  // A standard exception is turned into a failed reply carrying its what() text. The thrown 42
  // below has no text, so its reply falls back to "unknown failure".
  t.push_back(make_command("throws", Runs::kSync,
                           []() -> Status { throw std::runtime_error("thrown inside"); }));
  t.push_back(make_command("throws_async", Runs::kAsync, []() -> Status { throw 42; }));
  t.push_back(make_command(
      "needs_state", Runs::kSync, [](AppState&) { return true; }, app_state()));
  testing::DispatchFixture f(std::move(t));
  EXPECT_EQ(f.reply_text("fails"), "ERR:写入失败: disk full");
  EXPECT_EQ(f.reply_text("throws"), "ERR:thrown inside");
  EXPECT_EQ(f.reply_text("throws_async"), "ERR:unknown failure");

  // The same command without a managed state. The missing state is reported before the body runs,
  // so the body never receives a reference to nothing.
  testing::DispatchFixture stateless(
      [] {
        std::vector<CommandDescriptor> t;
        t.push_back(make_command(
            "needs_state", Runs::kSync, [](AppState&) { return true; }, app_state()));
        return t;
      }(),
      /*with_state=*/false);
  EXPECT_EQ(stateless.reply_text("needs_state"), "ERR:state not managed for command `needs_state`");
}

TEST(Dispatcher, AsyncCommandsReadTheirArgumentsAndRunOnTheRuntime) {
  // Written on a runtime thread and read here without a lock. This is sound because the body
  // finishes before the reply is sent, and the test reads the value only after it has received
  // that reply.
  std::thread::id body_thread;
  std::vector<CommandDescriptor> t;
  t.push_back(make_command(
      "search_discogs", Runs::kAsync,
      [&](std::string title, std::optional<std::string> artist) {
        body_thread = std::this_thread::get_id();
        return title + "/" + artist.value_or("-");
      },
      text("title"), opt_text("artist")));
  testing::DispatchFixture f(std::move(t));
  // A null artist and an absent one both arrive as an empty optional, so both calls give "t/-".
  EXPECT_EQ(f.reply_text("search_discogs", {{"title", "t"}, {"artist", nullptr}}), R"("t/-")");
  EXPECT_NE(body_thread, std::this_thread::get_id());
  EXPECT_EQ(f.reply_text("search_discogs", {{"title", "t"}}), R"("t/-")");
  EXPECT_EQ(f.reply_text("search_discogs", {{"title", "t"}, {"artist", 3}}),
            "ERR:invalid args `artist` for command `search_discogs`: invalid type: integer `3`, "
            "expected a string");
  // Reset to the id that stands for no thread, so the check after the failing call can tell
  // whether the body ran again.
  body_thread = {};
  EXPECT_EQ(f.reply_text("search_discogs", json::array()),
            "ERR:invalid args `title` for command `search_discogs`: command search_discogs "
            "missing required key title");
  EXPECT_EQ(body_thread, std::thread::id());
}

TEST(Dispatcher, PendingBodiesReplyWhenCompletedElsewhere) {
  std::vector<CommandDescriptor> t;
  t.push_back(make_command(
      "download_cover_image", Runs::kAsync,
      [](AppHandle app, std::string url) {
        // The body returns a Pending at once and the reply follows when the blocking work ends.
        // The url is captured by copy because the body's parameter is gone by then.
        return run_blocking(app.runtime().blocking(), [url]() -> Result<std::vector<uint8_t>> {
          if (url.empty()) return Error{"empty url"};
          return std::vector<uint8_t>{1, 2, 3};
        });
      },
      app_handle(), text("url")));
  // The Pending is dropped without being completed. The caller still gets a failed reply and is
  // not left waiting.
  t.push_back(make_command("abandons", Runs::kAsync, [] { return Pending<bool>(); }));
  // The first completion wins: the reply is 1 and the later 2 is ignored.
  t.push_back(make_command("completes_twice", Runs::kAsync, [] {
    Pending<int> p;
    p.complete(1);
    p.complete(2);
    return p;
  }));
  testing::DispatchFixture f(std::move(t));
  EXPECT_EQ(f.reply_text("download_cover_image", {{"url", "http://127.0.0.1/x"}}), "[1,2,3]");
  EXPECT_EQ(f.reply_text("download_cover_image", {{"url", ""}}), "ERR:empty url");
  EXPECT_EQ(f.reply_text("abandons"), "ERR:task ended without a result");
  EXPECT_EQ(f.reply_text("completes_twice"), "1");
}

// Two synchronous calls never overlap and keep their order; an asynchronous call made while the
// first one runs starts at once and replies first.
TEST(DispatcherOrder, SyncCallsQueueOnTheMainThreadWhileAsyncCallsOvertake) {
  // The bodies run on different threads and share the log, so each entry is added under this lock.
  std::mutex m;
  std::vector<std::string> log;
  auto note = [&](std::string s) {
    std::lock_guard<std::mutex> lock(m);
    log.push_back(std::move(s));
  };
  // These two promises fix the interleaving without sleeps: slow_started tells the test that the
  // body is running, and release_slow lets it finish. They are declared before the fixture because
  // the bodies refer to them.
  std::promise<void> release_slow;
  std::shared_future<void> released = release_slow.get_future().share();
  std::promise<void> slow_started;

  std::vector<CommandDescriptor> t;
  t.push_back(make_command("slow_sync", Runs::kSync, [&] {
    note("slow start");
    slow_started.set_value();
    released.wait();
    note("slow end");
    return 1;
  }));
  t.push_back(make_command("quick_sync", Runs::kSync, [&] {
    note("quick");
    return 2;
  }));
  t.push_back(make_command("quick_async", Runs::kAsync, [&] {
    note("async");
    return 3;
  }));
  testing::DispatchFixture f(std::move(t));
  test_support::TestHost& host = f.host();

  // Posts a call to the host's main executor and returns a future for its reply without waiting.
  // The fixture's own call would block here until the reply came, so two queued calls could not be
  // set up with it.
  auto on_main = [&](const char* name) {
    auto promise = std::make_shared<std::promise<host::Reply>>();
    auto reply = promise->get_future();
    host.main_executor().post([&f, promise, name] {
      host::Invocation inv{name, json::object(), "main",
                           [promise](host::Reply r) { promise->set_value(std::move(r)); }};
      ASSERT_TRUE(f.dispatcher().dispatch_command(inv));
    });
    return reply;
  };

  auto slow = on_main("slow_sync");
  // Without this wait the async call could be made before slow_sync had started, and the order in
  // the log would be left to chance.
  slow_started.get_future().wait();
  auto quick = on_main("quick_sync");
  // The async call goes straight to the runtime from another thread standing in for a second
  // delivery path; the main thread is busy with slow_sync.
  auto async_reply = f.call("quick_async");
  ASSERT_TRUE(async_reply.reply.has_value());
  EXPECT_EQ(async_reply.reply->body, "3");
  // Waiting briefly shows that the queued sync call has not been answered while slow_sync is held,
  // although the async call already has been.
  EXPECT_EQ(quick.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release_slow.set_value();
  EXPECT_EQ(slow.get().body, "1");
  EXPECT_EQ(quick.get().body, "2");
  // Read without the lock, which is fine because all three replies have arrived and each body
  // writes its entries before it returns. "async" falls between the two slow entries because its
  // reply was awaited before the release.
  EXPECT_EQ(log, (std::vector<std::string>{"slow start", "async", "slow end", "quick"}));
}

// A synchronous call delivered while a synchronous body runs a nested loop (a dialog) waits for
// that body instead of running inside it.
TEST(DispatcherOrder, ReentrantSyncCallsRunAfterTheRunningBody) {
  // Needs no lock, unlike the log in the test above: both calls are dispatched and run on the test
  // thread.
  std::vector<std::string> log;
  // The body needs the dispatcher, but the dispatcher is built from the table that contains the
  // body. The pointer is therefore captured by reference and filled in once the fixture exists,
  // before the first call.
  Dispatcher* dispatcher = nullptr;
  std::vector<std::string> replies;
  std::vector<CommandDescriptor> t;
  t.push_back(make_command("pick_library_dir", Runs::kSync, [&] {
    log.push_back("dialog open");
    host::Invocation nested{"load_settings", json::object(), "main",
                            [&](host::Reply r) { replies.push_back("nested " + r.body); }};
    // Returns true at once, since the call is matched and queued; its body has not run when
    // "dialog closed" is logged.
    EXPECT_TRUE(dispatcher->dispatch_command(nested));
    log.push_back("dialog closed");
    return std::string("/music");
  }));
  t.push_back(make_command("load_settings", Runs::kSync, [&] {
    log.push_back("load_settings");
    return true;
  }));
  testing::DispatchFixture f(std::move(t));
  dispatcher = &f.dispatcher();
  host::Invocation outer{"pick_library_dir", json::object(), "main",
                         [&](host::Reply r) { replies.push_back("outer " + r.body); }};
  ASSERT_TRUE(f.dispatcher().dispatch_command(outer));
  // All three entries are present as soon as the outer dispatch returns, so the queued call is run
  // before that dispatch gives back control.
  EXPECT_EQ(log, (std::vector<std::string>{"dialog open", "dialog closed", "load_settings"}));
  // The outer reply is sent before the queued body starts, so the page gets its answers in the
  // order in which the calls began.
  EXPECT_EQ(replies, (std::vector<std::string>{"outer \"/music\"", "nested true"}));
}

}  // namespace
}  // namespace vedided::shell
