// The shared manifest with a build that the test holds until it lets it go: who shares which
// build, that a request never gets a build that began before it arrived, failures shared alike,
// that requests in turn share the bytes still held while the listing is unchanged, and that the
// bytes go with their last holder.
#include "wifi_transfer/shared_manifest.h"

#include <gtest/gtest.h>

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
    return "manifest " + std::to_string(number);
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
  std::future<Result<SharedManifest::Bytes>> ask(SharedManifest::Ticket ticket) {
    return std::async(std::launch::async,
                      [this, ticket]() mutable { return shared_.get(std::move(ticket)); });
  }

  GatedBuild gate_;
  SharedManifest shared_{[this] { return gate_(); }};
};

TEST_F(Shared, RequestsThatArriveTogetherShareOneBuild) {
  std::vector<SharedManifest::Ticket> tickets;
  for (int i = 0; i < 5; ++i) tickets.push_back(shared_.ticket());
  std::vector<std::future<Result<SharedManifest::Bytes>>> replies;
  for (SharedManifest::Ticket& ticket : tickets) replies.push_back(ask(std::move(ticket)));
  gate_.wait_begun(1);
  gate_.release(1);
  std::vector<SharedManifest::Bytes> bytes;
  for (auto& reply : replies) {
    Result<SharedManifest::Bytes> got = reply.get();
    ASSERT_TRUE(got.ok()) << got.error();
    bytes.push_back(*got);
  }
  EXPECT_EQ(gate_.begun(), 1);
  for (const SharedManifest::Bytes& b : bytes) EXPECT_EQ(b.get(), bytes[0].get());
  EXPECT_EQ(*bytes[0], "manifest 1");

  // Nothing is kept: the bytes go with their last holder, and the next request builds anew.
  std::weak_ptr<const std::string> watch = bytes[0];
  bytes.clear();
  EXPECT_TRUE(watch.expired());
  auto later = ask(shared_.ticket());
  gate_.wait_begun(2);
  gate_.release(2);
  EXPECT_EQ(*later.get().value(), "manifest 2");
}

TEST_F(Shared, ARequestArrivingDuringABuildGetsTheNextOne) {
  auto first = ask(shared_.ticket());
  gate_.wait_begun(1);
  // These arrive while build 1 reads the library: it may have missed what changed before them.
  auto second = ask(shared_.ticket());
  auto third = ask(shared_.ticket());
  gate_.release(1);
  EXPECT_EQ(*first.get().value(), "manifest 1");
  gate_.wait_begun(2);
  auto fourth = ask(shared_.ticket());  // build 2 has begun: this one waits for build 3
  gate_.release(2);
  Result<SharedManifest::Bytes> b2 = second.get();
  Result<SharedManifest::Bytes> b3 = third.get();
  EXPECT_EQ(*b2.value(), "manifest 2");
  EXPECT_EQ(b2->get(), b3->get());
  gate_.wait_begun(3);
  gate_.release(3);
  EXPECT_EQ(*fourth.get().value(), "manifest 3");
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
    Result<SharedManifest::Bytes> got = reply->get();
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error(), "read dir failed: Permission denied");
  }
  EXPECT_EQ(gate_.begun(), 1);
}

std::string manifest_at(std::uint64_t time, const std::string& files) {
  return "{\"device\":{\"name\":\"pc\"},\"rootName\":\"Music\",\"generatedAt\":" +
         std::to_string(time) + ",\"files\":" + files + "}";
}

// Requests in turn, each after the last build ended: while a reply still holds the bytes and the
// library lists the same, the build's own text is dropped and those bytes are handed out again
// (the time they carry is that of their build); a change, or bytes no reply holds, give new ones.
TEST_F(Shared, RequestsInTurnShareTheHeldBytesWhileTheListingIsUnchanged) {
  const std::string files = "[{\"relPath\":\"a.mp3\"}]";
  auto in_turn = [&](int number) {
    auto reply = ask(shared_.ticket());
    gate_.wait_begun(number);
    gate_.release(number);
    Result<SharedManifest::Bytes> got = reply.get();
    EXPECT_TRUE(got.ok()) << got.error();
    return got.ok() ? *got : nullptr;
  };
  gate_.give(manifest_at(1000, files));
  SharedManifest::Bytes first = in_turn(1);
  gate_.give(manifest_at(99999, files));
  SharedManifest::Bytes second = in_turn(2);
  SharedManifest::Bytes third = in_turn(3);
  EXPECT_EQ(gate_.begun(), 3);  // every request looked at the library anew
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(third.get(), first.get());
  EXPECT_EQ(*third, manifest_at(1000, files));

  // The library changed: new bytes, which later requests share in turn.
  const std::string more = "[{\"relPath\":\"a.mp3\"},{\"relPath\":\"b.mp3\"}]";
  gate_.give(manifest_at(100000, more));
  SharedManifest::Bytes changed = in_turn(4);
  EXPECT_NE(changed.get(), first.get());
  EXPECT_EQ(*changed, manifest_at(100000, more));
  gate_.give(manifest_at(100001, more));
  EXPECT_EQ(in_turn(5).get(), changed.get());

  // Once no reply holds them, nothing is kept: the next request gets its own build's bytes.
  first.reset();
  second.reset();
  third.reset();
  changed.reset();
  SharedManifest::Bytes fresh = in_turn(6);
  EXPECT_EQ(*fresh, manifest_at(100001, more));
}

TEST(SameListing, OnlyTheTimeIsSetAside) {
  const struct {
    std::string a, b;
    bool same;
  } cases[] = {
      {manifest_at(1, "[]"), manifest_at(1, "[]"), true},
      {manifest_at(1, "[]"), manifest_at(123456789, "[]"), true},
      {manifest_at(1, "[]"), manifest_at(1, "[{}]"), false},
      {manifest_at(1, "[]"), manifest_at(10, "[]") + " ", false},
      {"{\"generatedAt\":1}", "{\"generatedAt\":1,\"x\":0}", false},
      {"manifest 1", "manifest 1", true},
      {"manifest 1", "manifest 2", false},
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SharedManifest::same_listing(c.a, c.b), c.same) << c.a << " / " << c.b;
    EXPECT_EQ(SharedManifest::same_listing(c.b, c.a), c.same) << c.b << " / " << c.a;
  }
}

}  // namespace
}  // namespace vedided::wifi
