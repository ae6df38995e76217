// The shared manifest with a build that the test holds until it lets it go and a clock it sets:
// who shares which build, that a request never gets a build that began before it arrived,
// failures shared alike, that requests in turn share the bytes still held while the listing is
// unchanged, each with the time of its own build, and that the bytes go with their last holder.
#include "wifi_transfer/shared_manifest.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace vedided::wifi {
namespace {

// A build that waits, once begun, until the test releases it; its text counts the builds, unless
// the test has set the text it gives.
class GatedBuild {
 public:
  Result<std::string> operator()() {
    std::unique_lock<std::mutex> lock(mutex_);
    const int number = ++begun_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_ >= number; });
    if (fail_) return Error{"read dir failed: Permission denied"};
    if (!text_.empty()) return text_;
    return "listing " + std::to_string(number);
  }
  int begun() {
    std::lock_guard<std::mutex> lock(mutex_);
    return begun_;
  }
  void give(std::string text) {
    std::lock_guard<std::mutex> lock(mutex_);
    text_ = std::move(text);
  }
  void wait_begun(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return begun_ >= count; });
  }
  void release(int count) {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = count;
    changed_.notify_all();
  }
  void fail() {
    std::lock_guard<std::mutex> lock(mutex_);
    fail_ = true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int begun_ = 0;
  int released_ = 0;
  bool fail_ = false;
  std::string text_;
};

class Shared : public ::testing::Test {
 protected:
  // get() on a thread of its own.
  std::future<Result<SharedManifest::Listing>> ask(SharedManifest::Ticket ticket) {
    return std::async(std::launch::async,
                      [this, ticket]() mutable { return shared_.get(std::move(ticket)); });
  }

  GatedBuild gate_;
  std::atomic<std::uint64_t> now_{1000};
  SharedManifest shared_{[this] { return gate_(); }, [this] { return now_.load(); }};
};

TEST_F(Shared, RequestsThatArriveTogetherShareOneBuild) {
  std::vector<SharedManifest::Ticket> tickets;
  for (int i = 0; i < 5; ++i) tickets.push_back(shared_.ticket());
  std::vector<std::future<Result<SharedManifest::Listing>>> replies;
  for (SharedManifest::Ticket& ticket : tickets) replies.push_back(ask(std::move(ticket)));
  gate_.wait_begun(1);
  gate_.release(1);
  std::vector<SharedManifest::Bytes> bytes;
  for (auto& reply : replies) {
    Result<SharedManifest::Listing> got = reply.get();
    ASSERT_TRUE(got.ok()) << got.error();
    EXPECT_EQ(got->generated_at, 1000u);
    bytes.push_back(got->bytes);
  }
  EXPECT_EQ(gate_.begun(), 1);
  for (const SharedManifest::Bytes& b : bytes) EXPECT_EQ(b.get(), bytes[0].get());
  EXPECT_EQ(*bytes[0], "listing 1");

  // Nothing is kept: the bytes go with their last holder, and the next request builds anew.
  std::weak_ptr<const std::string> watch = bytes[0];
  bytes.clear();
  EXPECT_TRUE(watch.expired());
  auto later = ask(shared_.ticket());
  gate_.wait_begun(2);
  gate_.release(2);
  EXPECT_EQ(*later.get().value().bytes, "listing 2");
}

TEST_F(Shared, ARequestArrivingDuringABuildGetsTheNextOne) {
  auto first = ask(shared_.ticket());
  gate_.wait_begun(1);
  // These arrive while build 1 reads the library: it may have missed what changed before them.
  auto second = ask(shared_.ticket());
  auto third = ask(shared_.ticket());
  gate_.release(1);
  EXPECT_EQ(*first.get().value().bytes, "listing 1");
  gate_.wait_begun(2);
  auto fourth = ask(shared_.ticket());  // build 2 has begun: this one waits for build 3
  gate_.release(2);
  Result<SharedManifest::Listing> b2 = second.get();
  Result<SharedManifest::Listing> b3 = third.get();
  EXPECT_EQ(*b2.value().bytes, "listing 2");
  EXPECT_EQ(b2->bytes.get(), b3->bytes.get());
  gate_.wait_begun(3);
  gate_.release(3);
  EXPECT_EQ(*fourth.get().value().bytes, "listing 3");
  EXPECT_EQ(gate_.begun(), 3);
}

TEST_F(Shared, AFailedBuildIsSharedAndTheNextTriesAgain) {
  gate_.fail();
  SharedManifest::Ticket first = shared_.ticket();
  SharedManifest::Ticket second = shared_.ticket();
  auto a = ask(std::move(first));
  auto b = ask(std::move(second));
  gate_.wait_begun(1);
  gate_.release(1);
  for (auto* reply : {&a, &b}) {
    Result<SharedManifest::Listing> got = reply->get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "read dir failed: Permission denied");
  }
  EXPECT_EQ(gate_.begun(), 1);
}

// Requests in turn, each after the last build ended, the clock 2 s on each time: while a reply
// still holds the bytes and the library lists the same, the build's own text is dropped and
// those bytes are handed out again, each time with the time of that request's own build; a
// change, or bytes no reply holds, give new ones.
TEST_F(Shared, RequestsInTurnShareTheHeldBytesEachWithItsOwnTime) {
  const std::string files = "[{\"relPath\":\"a.mp3\"}]}";
  int builds = 0;
  auto in_turn = [&](std::uint64_t at) -> SharedManifest::Listing {
    now_ = at;
    auto reply = ask(shared_.ticket());
    gate_.wait_begun(++builds);
    gate_.release(builds);
    Result<SharedManifest::Listing> got = reply.get();
    EXPECT_TRUE(got.ok()) << got.error();
    if (!got.ok()) return {};
    EXPECT_EQ(got->generated_at, at);
    return *got;
  };
  gate_.give(files);
  SharedManifest::Bytes first = in_turn(1000).bytes;  // held unread
  SharedManifest::Bytes second = in_turn(3000).bytes;
  SharedManifest::Bytes third = in_turn(5000).bytes;
  EXPECT_EQ(gate_.begun(), 3);  // every request looked at the library anew
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(third.get(), first.get());
  EXPECT_EQ(*third, files);

  // The library changed: new bytes, which later requests share in turn.
  const std::string more = "[{\"relPath\":\"a.mp3\"},{\"relPath\":\"b.mp3\"}]}";
  gate_.give(more);
  SharedManifest::Bytes changed = in_turn(7000).bytes;
  EXPECT_NE(changed.get(), first.get());
  EXPECT_EQ(*changed, more);
  EXPECT_EQ(in_turn(9000).bytes.get(), changed.get());

  // Once no reply holds them, nothing is kept: the next request gets its own build's bytes.
  std::weak_ptr<const std::string> watch = changed;
  first.reset();
  second.reset();
  third.reset();
  changed.reset();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(*in_turn(11000).bytes, more);
}

}  // namespace
}  // namespace vedided::wifi
