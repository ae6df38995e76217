/*
 * Tests the update check from the bottom up: parsing and ordering versions, choosing an offer from
 * manifest text, then fetching that manifest over HTTP from a loopback server. Results have two
 * layers throughout: a failure is an error, while a success may still hold no offer. The HTTP
 * tests share a fixture whose status and body they set before each check, and the handler reads
 * these on the server's thread.
 */
#include "shell/update_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

namespace vedided::shell {
namespace {

struct OrderCase {
  const char* a;
  const char* b;
  int order;  // sign of compare(a, b)
};

class VersionOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(VersionOrder, FollowsSemanticVersionPrecedence) {
  auto a = parse_version(GetParam().a);
  auto b = parse_version(GetParam().b);
  ASSERT_TRUE(a && b);
  int c = compare_versions(*a, *b);
  // Only the sign of the comparison matters, so it is reduced to -1, 0 or 1: a result of 5 gives 1
  // - 0 = 1, and -3 gives 0 - 1 = -1. Comparing the swapped pair as well catches an order that is
  // not symmetric.
  EXPECT_EQ((c > 0) - (c < 0), GetParam().order);
  int r = compare_versions(*b, *a);
  EXPECT_EQ((r > 0) - (r < 0), -GetParam().order);
}

// A leading v and build metadata do not affect the order. Numeric parts compare as numbers, so
// 0.10.0 is above 0.9.9 and alpha.10 above alpha.2, where a text comparison would say the
// opposite. A pre-release is below its release, a numeric identifier below a word, and a shorter
// pre-release below a longer one that begins with it.
INSTANTIATE_TEST_SUITE_P(
    Table, VersionOrder,
    ::testing::Values(OrderCase{"0.6.0", "0.6.0", 0}, OrderCase{"v0.6.0", "0.6.0", 0},
                      OrderCase{"0.6.0+build.7", "0.6.0", 0}, OrderCase{"0.6.1", "0.6.0", 1},
                      OrderCase{"0.10.0", "0.9.9", 1}, OrderCase{"1.0.0", "0.99.99", 1},
                      OrderCase{"0.6.0-beta.1", "0.6.0", -1},
                      OrderCase{"0.6.0-alpha", "0.6.0-alpha.1", -1},
                      OrderCase{"0.6.0-alpha.2", "0.6.0-alpha.10", -1},
                      OrderCase{"0.6.0-2", "0.6.0-alpha", -1},
                      OrderCase{"0.7.0-rc.1", "0.6.0", 1}));

TEST(ParseVersion, RefusesWhatIsNotAVersion) {
  // Covers too few and too many parts, leading zeros in the core and in a numeric pre-release
  // identifier, empty identifiers, a sign, and a trailing space, which must not be trimmed away.
  for (const char* text : {"", "0.6", "0.6.0.1", "a.b.c", "01.0.0", "0.6.0-", "0.6.0-01", "0.6.0+",
                           "0.6.0 ", "-1.0.0", "0.6.0-a..b"}) {
    EXPECT_FALSE(parse_version(text)) << text;
  }
}

TEST(OfferFromManifest, OffersOnlyNewerVersions) {
  auto newer =
      offer_from_manifest(R"({"version":"v0.7.0","notes":"修复","pub_date":"x"})", "0.6.0");
  ASSERT_TRUE(newer.ok()) << newer.error();
  ASSERT_TRUE(newer->has_value());
  // The offer carries the normalized version, without the manifest's leading v.
  EXPECT_EQ((*newer)->version, "0.7.0");
  EXPECT_EQ((*newer)->notes, "修复");

  auto no_notes = offer_from_manifest(R"({"version":"0.6.1","notes":null})", "0.6.0");
  ASSERT_TRUE(no_notes.ok() && no_notes->has_value());
  // A null for the notes counts as no notes, not as a malformed manifest.
  EXPECT_FALSE((*no_notes)->notes);

  // An equal version, an older one and a pre-release of the current one are all successes without
  // an offer, so a caller can tell them from a failed check.
  for (const char* manifest : {R"({"version":"0.6.0"})", R"({"version":"0.5.9","notes":"old"})",
                               R"({"version":"0.6.0-rc.1"})"}) {
    auto none = offer_from_manifest(manifest, "0.6.0");
    ASSERT_TRUE(none.ok()) << manifest;
    EXPECT_FALSE(none->has_value()) << manifest;
  }
}

TEST(OfferFromManifest, FailsOnBadManifests) {
  // Fails at successive depths: no JSON, JSON that is not an object, no version, a version that is
  // not a string, and a string that does not parse.
  for (const char* manifest :
       {"", "not json", "[]", "{}", R"({"version":6})", R"({"version":"six"})"}) {
    EXPECT_FALSE(offer_from_manifest(manifest, "0.6.0").ok()) << manifest;
  }
}

// A manifest server on 127.0.0.1 whose answer each test sets.
class UpdateServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.Get(kUpdateManifestPath, [this](const httplib::Request&, httplib::Response& res) {
      res.status = status_;
      res.set_content(body_, "application/json");
    });
    server_.Get("/moved", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect(kUpdateManifestPath);
    });
    // Binding before the thread starts makes the port known to url() at once. The wait for
    // is_running() below keeps a test from finishing, and TearDown from calling stop(), before the
    // listen loop has begun.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::yield();
  }
  void TearDown() override {
    server_.stop();
    thread_.join();
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  httplib::Server server_;
  std::thread thread_;
  int port_ = 0;
  // Read by the handler on the server's thread without a lock, so tests may change status_ and
  // body_ only between checks, while no request is being answered.
  int status_ = 200;
  std::string body_;
};

TEST_F(UpdateServer, NewerManifestGivesTheOffer) {
  body_ = R"({"version":"0.7.1","notes":"更快的扫描","platforms":{}})";
  auto offer = check_for_update(url(), "0.6.0");
  ASSERT_TRUE(offer.ok()) << offer.error();
  ASSERT_TRUE(offer->has_value());
  EXPECT_EQ((*offer)->version, "0.7.1");
  EXPECT_EQ((*offer)->notes, "更快的扫描");
}

TEST_F(UpdateServer, SameVersionAndNoContentGiveNothing) {
  body_ = R"({"version":"0.6.0"})";
  auto same = check_for_update(url(), "0.6.0");
  ASSERT_TRUE(same.ok()) << same.error();
  EXPECT_FALSE(same->has_value());
  // An empty body would fail as a manifest, so a 204 has to be recognized by its status before any
  // parsing.
  status_ = 204;
  body_.clear();
  auto none = check_for_update(url(), "0.6.0");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(none->has_value());
}

TEST_F(UpdateServer, FailuresAreReported) {
  status_ = 404;
  body_ = "{}";
  auto missing = check_for_update(url(), "0.6.0");
  ASSERT_FALSE(missing.ok());
  // The body {} would be refused as a manifest too; looking for the status in the message shows
  // that the 404 itself was reported.
  EXPECT_NE(missing.error().find("HTTP 404"), std::string::npos) << missing.error();

  status_ = 200;
  body_ = "<html>";
  EXPECT_FALSE(check_for_update(url(), "0.6.0").ok());

  // Two MiB of spaces is not valid JSON either, so the message is checked to tell the size limit
  // from a parse error.
  body_ = std::string(2 * 1024 * 1024, ' ');
  auto huge = check_for_update(url(), "0.6.0");
  ASSERT_FALSE(huge.ok());
  EXPECT_NE(huge.error().find("too large"), std::string::npos) << huge.error();
}

TEST_F(UpdateServer, CancelledCheckFails) {
  std::atomic<bool> cancelled{true};
  // This manifest would give an offer, so the failure can only come from the flag, which is
  // already set when the check starts.
  body_ = R"({"version":"0.7.0"})";
  EXPECT_FALSE(check_for_update(url(), "0.6.0", &cancelled).ok());
}

TEST(CheckForUpdate, UnreachableServerFails) {
  // A port that was free a moment ago: nothing listens there.
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), len), 0);
  // The port was zero at the bind, so the system picked a free one; this call writes it into addr,
  // where it stays readable after the socket is closed.
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  ::close(fd);
  auto refused =
      check_for_update("http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)), "0.6.0");
  ASSERT_FALSE(refused.ok());
  // rfind with position 0 can match only at the start, so this tests for the prefix.
  EXPECT_EQ(refused.error().rfind("update check failed: ", 0), 0u) << refused.error();
}

}  // namespace
}  // namespace vedided::shell
