// AppState's initial values and how each user treats a poisoned lock; the media base URL command.
#include "shell/app_state.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "shell/commands.h"
#include "shell/dispatch_fixture.h"
#include "shell/media_base_url.h"
#include "shell/media_serving.h"

namespace vedided::shell {
namespace {

TEST(AppState, StartsWithNothingSetAndCloseActionExit) {
  AppState state;
  // The outer dereference unwraps a successful read, so an unset field is a readable empty value
  // and not an error; a poisoned field would fail here.
  EXPECT_EQ(*state.media_base_url.get(), std::nullopt);
  EXPECT_EQ(*state.close_action.get(), "exit");
  EXPECT_EQ(*state.library_root.get(), std::nullopt);
  EXPECT_FALSE(state.media_base_url.poisoned() || state.close_action.poisoned() ||
               state.library_root.poisoned());
  EXPECT_TRUE(app_running().load());
}

// A holder that fails poisons its own field only; the value stays as the holder left it.
TEST(AppState, AFailingHolderPoisonsOnlyItsField) {
  AppState state;
  // A first successful store shows that the later refusals come from the poisoning alone.
  ASSERT_TRUE(state.library_root.set(std::filesystem::path("/music")).ok());
  EXPECT_THROW((void)state.library_root.with([](auto& root) {
    root = std::filesystem::path("/half");
    throw std::runtime_error("failed while holding");
  }),
               std::runtime_error);
  // Reads and writes are both refused from here on, so the half-made "/half" cannot be taken for a
  // real root, and a new value does not clear the poison.
  EXPECT_EQ(state.library_root.get().error(), "state poisoned");
  EXPECT_EQ(state.library_root.set(std::filesystem::path("/other")).error(), "state poisoned");
  EXPECT_EQ(library_root_for_serving(state), std::nullopt);  // the servers read it as unset
  EXPECT_TRUE(state.close_action.get().ok());
  EXPECT_TRUE(state.media_base_url.set(std::string("http://127.0.0.1:1/")).ok());
}

// Port 0 means that no port is known. Such a store is refused and leaves the field unset, so the
// command keeps giving its "not started" error until a real port arrives.
TEST(MediaBaseUrl, StoredOnceTheServerHasAPort) {
  AppState state;
  EXPECT_EQ(media_base_url(state).error(), "media server not started");
  EXPECT_EQ(store_media_base_url(state, {0, "s3cr3t"}).error(),
            "failed to determine media server port");
  EXPECT_EQ(media_base_url(state).error(), "media server not started");
  ASSERT_TRUE(store_media_base_url(state, {54321, "s3cr3t"}).ok());
  EXPECT_EQ(*media_base_url(state), "http://127.0.0.1:54321/s3cr3t/");
}

// Poison is reported ahead of the field's content: the first state has no URL and the second has a
// valid one, yet both give the same error.
TEST(MediaBaseUrl, PoisonedLockFailsBothTheStoreAndTheCommand) {
  AppState state;
  state.media_base_url.poison();
  EXPECT_EQ(store_media_base_url(state, {8080, "s3cr3t"}).error(), "state poisoned");
  EXPECT_EQ(media_base_url(state).error(), "state poisoned");

  AppState stored;
  ASSERT_TRUE(store_media_base_url(stored, {8080, "s3cr3t"}).ok());
  stored.media_base_url.poison();
  EXPECT_EQ(media_base_url(stored).error(), "state poisoned");
}

// Runs the command by name through the dispatcher. It takes nothing from its arguments, so null
// and an array do as well as an object. One fixture serves all steps, and their order matters:
// unset, then stored, then poisoned.
TEST(MediaBaseUrl, TheCommandAnswersWhateverObjectItGets) {
  testing::DispatchFixture f(commands());
  for (const char* args : {"{}", R"({"state":1})", "null", "[]"}) {
    SCOPED_TRACE(args);
    EXPECT_EQ(f.reply_text("media_base_url", nlohmann::json::parse(args)),
              "ERR:media server not started");
  }
  ASSERT_TRUE(store_media_base_url(f.state(), {4242, "s3cr3t"}).ok());
  // A successful reply is JSON text, hence the quotes inside the expected string; errors come back
  // with the ERR: prefix instead.
  EXPECT_EQ(f.reply_text("media_base_url"), R"("http://127.0.0.1:4242/s3cr3t/")");
  f.state().media_base_url.poison();
  EXPECT_EQ(f.reply_text("media_base_url"), "ERR:state poisoned");
}

}  // namespace
}  // namespace vedided::shell
