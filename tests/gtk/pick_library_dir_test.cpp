/*
 * Sends the pick_library_dir command through a real dispatcher to a fake folder dialog and checks
 * the JSON reply. Each test sets the folder the dialog will give, or leaves it unset to stand for
 * a cancel, and then calls pick(), which expects one reply by the time the dispatch returns.
 */
#include "host/gtk/pick_library_dir.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/dispatcher.h"
#include "shell/runtime.h"
#include "test_support/test_host.h"

namespace vedided::host::gtk {
namespace {

// Calls `pick_library_dir` through a dispatcher holding the picker's table, as the page would.
class PickLibraryDir : public ::testing::Test {
 protected:
  PickLibraryDir() {
    // The dispatcher is given the addresses of these members; it is declared after them, so it is
    // destroyed first.
    auto created = shell::Dispatcher::create(picker_commands(), {&host_, &state_, &runtime_});
    EXPECT_TRUE(created.ok());
    dispatcher_ = std::move(*created);
  }

  Reply pick() {
    std::vector<Reply> replies;
    Invocation call{"pick_library_dir", nlohmann::json::object(), "main",
                    [&replies](Reply r) { replies.push_back(std::move(r)); }};
    EXPECT_TRUE(dispatcher_->dispatch_command(call));
    EXPECT_EQ(replies.size(), 1u);
    return replies.empty() ? Reply::failure("no reply") : replies.front();
  }

  test_support::TestHost host_;
  shell::AppState state_;
  shell::Runtime runtime_{1, 1};
  std::unique_ptr<shell::Dispatcher> dispatcher_;
};

TEST_F(PickLibraryDir, AnswersTheChosenFolderWithTheFixedTitle) {
  host_.fake_dialogs().picked_folder = std::filesystem::path("/home/u/音乐/My \"Music\"");
  Reply r = pick();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(nlohmann::json::parse(r.body), "/home/u/音乐/My \"Music\"");
  EXPECT_EQ(host_.fake_dialogs().shown, (std::vector<std::string>{"Choose Music Library Folder"}));
}

TEST_F(PickLibraryDir, CancelGivesNull) {
  Reply r = pick();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.body, "null");
}

TEST_F(PickLibraryDir, BytesThatAreNotUtf8BecomeReplacementCharacters) {
  // The literal is split because "b" would otherwise be read as another hex digit of \xff. That
  // byte never occurs in UTF-8, and \xc3 opens a two-byte sequence that the end cuts short, so
  // each becomes one U+FFFD (EF BF BD).
  host_.fake_dialogs().picked_folder = std::filesystem::path(
      "/m/a\xff"
      "b\xc3");
  Reply r = pick();
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(nlohmann::json::parse(r.body),
            "/m/a\xEF\xBF\xBD"
            "b\xEF\xBF\xBD");
  EXPECT_EQ(path_to_text("/plain/path"), "/plain/path");
}

}  // namespace
}  // namespace vedided::host::gtk
