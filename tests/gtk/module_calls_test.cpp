/*
 * Feeds a module, an operation and JSON arguments to call_module, then checks the reply and what
 * reached the fakes behind it. The fixture wires a test host, a listener registry and two
 * callbacks into one ModuleServices. Tests set the fields that those callbacks read, make a call,
 * and look at the recorded messages, window calls or launcher calls. The records grow over the
 * calls of one test unless it clears them, so later expectations depend on earlier calls, while
 * each test gets a fresh fixture.
 */
#include "host/gtk/module_calls.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/gtk/app_config.h"
#include "shell/update_check.h"
#include "test_support/test_host.h"

namespace vedided::host::gtk {
namespace {

using nlohmann::json;
using shell::UpdateOffer;
using test_support::TestHost;

class ModuleCalls : public ::testing::Test {
 protected:
  ModuleCalls() {
    // The services hold addresses of fixture members, and the callbacks capture `this`, so
    // `answer_` and `update_` are read at the time of each call and a test can change them between
    // calls.
    services_.host = &host_;
    services_.listeners = &listeners_;
    services_.show_message = [this](MessageRequest request, std::function<void(bool)> done) {
      shown_.push_back(request);
      done(answer_);
    };
    services_.check_update = [this](std::function<void(Result<std::string>)> done) {
      // A failure is passed on with its text; a success goes through update_offer_json whether or
      // not it holds an offer.
      if (!update_) return done(Error{update_.error()});
      done(shell::update_offer_json(*update_));
    };
  }

  // The one reply of a call, or a failure text naming a missing or second reply.
  Reply call(std::string_view module, std::string_view op, json args = json::object()) {
    std::vector<Reply> replies;
    call_module(services_, module, op, args, "main",
                [&replies](Reply r) { replies.push_back(std::move(r)); });
    // The count is taken as soon as call_module returns, so this suits services that answer before
    // returning, as the callbacks above do. A later reply would reach a vector that no longer
    // exists.
    if (replies.size() != 1) return Reply::failure("replies: " + std::to_string(replies.size()));
    return replies.front();
  }

  TestHost host_;
  EventListeners listeners_;
  ModuleServices services_;
  std::vector<MessageRequest> shown_;
  bool answer_ = true;
  // Starts as a success without an offer, which differs from an error: the first is replied as
  // null, the second as a failed reply.
  Result<std::optional<UpdateOffer>> update_ = std::optional<UpdateOffer>();
};

TEST_F(ModuleCalls, OnlyGrantedOperationsRun) {
  struct Case {
    const char* module;
    const char* op;
  };
  // Some of these come close to granted names: "isMaximized" is refused where "is_maximized" is
  // allowed. The empty pair shows that the refusal is still formed, as ". not allowed".
  for (Case c : {Case{"window", "hide"}, Case{"window", "show"}, Case{"window", "set_title"},
                 Case{"window", "isMaximized"}, Case{"fs", "read_file"}, Case{"dialog", "open"},
                 Case{"updater", "download_and_install"}, Case{"shell", "execute"},
                 Case{"event", "emit"}, Case{"", ""}}) {
    Reply r = call(c.module, c.op);
    EXPECT_FALSE(r.ok) << c.module << "." << c.op;
    EXPECT_EQ(r.body, std::string(c.module) + "." + c.op + " not allowed");
  }
  EXPECT_TRUE(host_.main_window().calls.empty());
  EXPECT_TRUE(host_.fake_launcher().calls().empty());
}

TEST_F(ModuleCalls, WindowOperationsReachTheCallingWindow) {
  struct Case {
    const char* op;
    const char* reply;
    std::vector<std::string> calls;
  };
  // The order matters, because the window keeps its state from case to case: after "maximize" the
  // first toggle finds it maximized and unmaximizes it, so the next query gives false and the
  // second toggle maximizes it again.
  const Case cases[] = {
      {"minimize", "null", {"minimize"}},
      {"maximize", "null", {"maximize"}},
      {"is_maximized", "true", {"is_maximized"}},
      {"internal_toggle_maximize", "null", {"is_maximized", "unmaximize"}},
      {"is_maximized", "false", {"is_maximized"}},
      {"internal_toggle_maximize", "null", {"is_maximized", "maximize"}},
      {"unmaximize", "null", {"unmaximize"}},
      {"start_dragging", "null", {"start_drag"}},
      {"close", "null", {"close"}},
  };
  for (const Case& c : cases) {
    host_.main_window().calls.clear();
    Reply r = call("window", c.op);
    EXPECT_TRUE(r.ok) << c.op << ": " << r.body;
    EXPECT_EQ(r.body, c.reply) << c.op;
    EXPECT_EQ(host_.main_window().calls, c.calls) << c.op;
  }
}

TEST_F(ModuleCalls, WindowFailuresAndMissingWindowAreReported) {
  host_.main_window().fail = true;
  Reply failed = call("window", "minimize");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "window operation failed");
  // `fail` is still set here, so the reply about the missing window also shows that the lookup
  // comes before the operation.
  host_.remove_main_window();
  Reply missing = call("window", "close");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.body, "window not found: main");
}

TEST_F(ModuleCalls, ListenAndUnlistenKeepTheRegistry) {
  EXPECT_TRUE(call("event", "listen", {{"event", "scan_detail_progress"}, {"id", 1}}).ok);
  EXPECT_TRUE(call("event", "listen", {{"event", "scan_detail_progress"}, {"id", 2}}).ok);
  EXPECT_TRUE(listeners_.has("scan_detail_progress"));
  EXPECT_FALSE(listeners_.has("duplicate_check_progress"));
  // The event has two subscriptions, ids 1 and 2, so ending the first must leave it listened to;
  // it is gone once id 2 ends as well.
  EXPECT_TRUE(call("event", "unlisten", {{"event", "scan_detail_progress"}, {"id", 1}}).ok);
  EXPECT_TRUE(listeners_.has("scan_detail_progress"));
  EXPECT_TRUE(call("event", "unlisten", {{"event", "scan_detail_progress"}, {"id", 2}}).ok);
  EXPECT_FALSE(listeners_.has("scan_detail_progress"));
  // Ending twice, or a subscription never made, changes nothing.
  EXPECT_TRUE(call("event", "unlisten", {{"event", "scan_detail_progress"}, {"id", 2}}).ok);

  // In turn: nothing given, no id, an event that is not text, a negative id, and an id given as
  // text.
  for (json bad : {json::object(), json{{"event", "x"}}, json{{"event", 3}, {"id", 1}},
                   json{{"event", "x"}, {"id", -1}}, json{{"event", "x"}, {"id", "1"}}}) {
    EXPECT_FALSE(call("event", "listen", bad).ok) << bad.dump();
  }
  EXPECT_FALSE(listeners_.has("x"));
}

TEST_F(ModuleCalls, MessageDialogsTakeTheirOptionsAndAnswer) {
  // No "kind" is given, so the expected kInfo is the default.
  Reply ok = call("dialog", "message",
                  {{"text", "当前已是最新版本"}, {"title", "检查更新"}, {"buttons", "ok"}});
  EXPECT_EQ(ok.body, "true");
  ASSERT_EQ(shown_.size(), 1u);
  EXPECT_EQ(shown_[0].text, "当前已是最新版本");
  EXPECT_EQ(shown_[0].title, "检查更新");
  EXPECT_EQ(shown_[0].kind, MessageKind::kInfo);
  EXPECT_EQ(shown_[0].buttons, MessageButtons::kOk);

  answer_ = false;
  Reply no =
      call("dialog", "message",
           {{"text", "确定删除？"}, {"title", "确认"}, {"kind", "warning"}, {"buttons", "yesNo"}});
  // Answering no is still a successful call; the answer travels in the body.
  EXPECT_TRUE(no.ok);
  EXPECT_EQ(no.body, "false");
  EXPECT_EQ(shown_[1].kind, MessageKind::kWarning);
  EXPECT_EQ(shown_[1].buttons, MessageButtons::kYesNo);

  // A null title is accepted and replaced by the product name, unlike the wrongly typed "text"
  // below, which is refused.
  Reply plain =
      call("dialog", "message",
           {{"text", "x"}, {"kind", "error"}, {"buttons", "okCancel"}, {"title", nullptr}});
  EXPECT_TRUE(plain.ok);
  EXPECT_EQ(shown_[2].title, kProductName);
  EXPECT_EQ(shown_[2].buttons, MessageButtons::kOkCancel);

  for (json bad : {json::object(), json{{"text", 1}}, json{{"text", "x"}, {"kind", "fatal"}},
                   json{{"text", "x"}, {"buttons", "yes"}}}) {
    EXPECT_FALSE(call("dialog", "message", bad).ok) << bad.dump();
  }
  // Still the three dialogs from above: the refused calls showed nothing.
  EXPECT_EQ(shown_.size(), 3u);
}

TEST_F(ModuleCalls, ShellOpensOnlyWebAddresses) {
  struct Case {
    const char* url;
    bool opened;
  };
  const Case cases[] = {{"https://www.vedided.com/apps/vedided/", true},
                        {"HTTP://example.org", true},
                        {"http://127.0.0.1:8080/x?y=1", true},
                        {"file:///etc/passwd", false},
                        {"javascript:alert(1)", false},
                        {"mailto:a@b.c", false},
                        {"https:example.org", false},
                        {"http:///x", false},
                        {"https://", false},
                        {"www.vedided.com", false},
                        {"; rm -rf ~", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_web_address(c.url), c.opened) << c.url;
    Reply r = call("shell", "open", {{"url", c.url}});
    EXPECT_EQ(r.ok, c.opened) << c.url << ": " << r.body;
  }
  std::vector<std::string> opened;
  for (const Case& c : cases) {
    if (c.opened) opened.push_back(std::string("open_url ") + c.url);
  }
  EXPECT_EQ(host_.fake_launcher().calls(), opened);

  host_.fake_launcher().failure = "no handler";
  Reply failed = call("shell", "open", {{"url", "https://x.org"}});
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "no handler");
}

TEST_F(ModuleCalls, UpdaterRepliesWithTheOfferOrNull) {
  EXPECT_EQ(call("updater", "check").body, "null");
  update_ = std::optional<UpdateOffer>(UpdateOffer{"0.7.0", std::string("更快 \"扫描\"")});
  Reply offer = call("updater", "check");
  EXPECT_TRUE(offer.ok);
  // Comparing parsed JSON leaves key order and escaping style open, while the quotes and Chinese
  // text in the notes must survive the round trip.
  EXPECT_EQ(json::parse(offer.body), (json{{"version", "0.7.0"}, {"notes", "更快 \"扫描\""}}));
  update_ = std::optional<UpdateOffer>(UpdateOffer{"0.7.0", std::nullopt});
  // Missing notes are sent as an explicit null, not left out.
  EXPECT_EQ(json::parse(call("updater", "check").body),
            (json{{"version", "0.7.0"}, {"notes", nullptr}}));
  update_ = Error{"update check failed: timeout"};
  Reply failed = call("updater", "check");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.body, "update check failed: timeout");
}

}  // namespace
}  // namespace vedided::host::gtk
