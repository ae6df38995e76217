// The client towards a peer's transfer server against a fake phone on loopback: the address
// check and the path encoding, the manifest fetch with its failures and time limit, and the
// device check.
#include <gtest/gtest.h>

#include <chrono>

#include "common/clock.h"
#include "test_support/fake_service.h"
#include "test_support/patience.h"
#include "wifi_transfer/phone_client.h"
#include "wifi_transfer/remote_manifest.h"

namespace vedided::wifi {
namespace {

using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::RawResponder;

WifiSyncManifest phone_manifest() {
  WifiSyncManifest m;
  m.device = {"Phone-ID", "Pixel", "10.9.9.9", 1234, "android", 42, {"push", "pull"}};
  m.root_name = "Music";
  m.generated_at = 777;
  WifiLibraryFile f;
  f.rel_path = "Music/a b.mp3";
  f.abs_path = "/sdcard/Music/a b.mp3";
  f.size = 11;
  f.last_modified = 5;
  f.kind = "audio";
  m.files.push_back(f);
  return m;
}

TEST(DeviceHost, IPv4LiteralsAndHostNamesOnly) {
  for (const char* good : {"127.0.0.1", "192.168.1.20", "localhost", "pixel-7.local",
                           "pixel-7.local.", "a", "x1.y2"}) {
    EXPECT_TRUE(check_device_host(good)) << good;
  }
  for (const char* bad :
       {"", "a b", "::1", "[::1]", "fe80::1", "127.0.0.1:80", "1.2.3", "256.1.1.1", "01.2.3.4x_",
        "-a.b", "a-.b", "a..b", "h/x", "h?x", "h#x", "user@host", "h\n", "０.0.0.1"}) {
    EXPECT_FALSE(check_device_host(bad)) << bad;
  }
  EXPECT_EQ(check_device_host("a b").error(), "invalid device address \"a b\"");
  // The limit is on one label, not on the whole name: 64 characters before the dot are refused, 63
  // are accepted.
  EXPECT_FALSE(check_device_host(std::string(64, 'a') + ".b"));
  EXPECT_TRUE(check_device_host(std::string(63, 'a') + ".b"));
}

TEST(TransferPath, EncodedAsOneSegment) {
  // Backslashes become slashes before the encoding, so both give %2F and the whole path stays one
  // URL segment. Dots are left as they are: "../x" becomes "..%2Fx", which has no separator a URL
  // parser could resolve. UTF-8 is encoded byte by byte, and a plus sign becomes %2B.
  struct Case {
    const char* rel;
    const char* encoded;
  } cases[] = {
      {"Music\\a b.mp3", "Music%2Fa%20b.mp3"},
      {"a\\b c.mp3", "a%2Fb%20c.mp3"},
      {"/lead.mp3", "%2Flead.mp3"},
      {"../x/./y", "..%2Fx%2F.%2Fy"},
      {"\xE6\xAD\x8C.flac", "%E6%AD%8C.flac"},
      {"A-Z_a.z~0+9", "A-Z_a.z~0%2B9"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(encode_transfer_path(c.rel), c.encoded) << c.rel;
  EXPECT_EQ(device_url("127.0.0.1", 7879, "/manifest"), "http://127.0.0.1:7879/manifest");
}

class Manifest : public ::testing::Test {
 protected:
  void serve(int status, std::string body) {
    // The handler holds its own copies of status and body, because it runs on a request that comes
    // after serve() has returned.
    phone_.server().Get("/manifest", [status, body](const httplib::Request&, httplib::Response& r) {
      r.status = status;
      r.set_content(body, "application/json");
    });
    phone_.start();
  }
  FakeService phone_;
};

TEST_F(Manifest, AddressPortAndTimeAreTheDesktopsOwn) {
  const WifiSyncManifest sent = phone_manifest();
  // Whitespace after the JSON is accepted; the failure cases further down show that any other
  // trailing text is not.
  serve(200, sent.serialize() + " \r\n\t");
  // This reading and the one after the fetch bracket the call, so last_seen has to come from the
  // desktop's clock during the fetch.
  const std::uint64_t before = now_millis();
  Result<WifiSyncManifest> got = fetch_remote_manifest("127.0.0.1", phone_.port());
  ASSERT_TRUE(got) << got.error();
  EXPECT_EQ(got->device.ip, "127.0.0.1");
  EXPECT_EQ(got->device.port, phone_.port());
  EXPECT_GE(got->device.last_seen, before);
  EXPECT_LE(got->device.last_seen, now_millis());
  // Only the three fields that the desktop sets itself are taken from the result. Comparing the
  // whole record then shows that everything else came through unchanged.
  WifiSyncManifest expected = sent;
  expected.device.ip = got->device.ip;
  expected.device.port = got->device.port;
  expected.device.last_seen = got->device.last_seen;
  EXPECT_EQ(*got, expected);

  const auto requests = phone_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].path, "/manifest");
  // The request goes out bare, without headers that an HTTP client library may add by itself.
  EXPECT_EQ(requests[0].header_count("Accept"), 0u);
  EXPECT_EQ(requests[0].header_count("User-Agent"), 0u);
  EXPECT_EQ(requests[0].header_count("Expect"), 0u);
  EXPECT_EQ(requests[0].body, "");
}

TEST(ManifestFailures, EachWithItsText) {
  const std::string good = phone_manifest().serialize();
  // 404 and 599 carry a valid manifest, so only the status can fail them. 204 passes the status
  // check and fails on its empty body. The 200 rows have one trailing character, two documents in
  // a row, and an array where an object is expected.
  struct Case {
    int status;
    std::string body;
    std::string error_prefix;
  } cases[] = {
      {204, "", "parse manifest failed: "},
      {404, good, "fetch manifest failed: 404 Not Found"},
      {599, good, "fetch manifest failed: 599 <unknown status code>"},
      {200, good + "x", "parse manifest failed: "},
      {200, good + good, "parse manifest failed: "},
      {200, "[]", "parse manifest failed: "},
  };
  for (const Case& c : cases) {
    FakeService phone;
    phone.server().Get("/manifest", [&c](const httplib::Request&, httplib::Response& r) {
      r.status = c.status;
      if (!c.body.empty()) r.set_content(c.body, "application/json");
    });
    phone.start();
    Result<WifiSyncManifest> got = fetch_remote_manifest("127.0.0.1", phone.port());
    ASSERT_FALSE(got) << c.status << " " << c.body;
    // rfind with position 0 tests for a prefix, which leaves the parser's own wording open.
    EXPECT_EQ(got.error().rfind(c.error_prefix, 0), 0u) << got.error();
    // The status errors have no variable tail, so the full text is compared.
    if (c.status == 404 || c.status == 599) {
      EXPECT_EQ(got.error(), c.error_prefix);
    }
  }
}

TEST_F(Manifest, BodyOverTheCapIsAParseFailure) {
  serve(200, phone_manifest().serialize());
  PhoneClientLimits limits;
  // The manifest is valid and far longer than 16 bytes, so the cap alone makes this fail.
  limits.max_record_body = 16;
  Result<WifiSyncManifest> got = fetch_remote_manifest("127.0.0.1", phone_.port(), limits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error(), "parse manifest failed: the body is larger than 16 bytes");
}

TEST(ManifestFailures, TruncatedAndSlowBodies) {
  // A head that promises more than ever comes, then silence: the limit ends the body read.
  RawResponder truncated(
      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"dev");
  PhoneClientLimits limits;
  limits.manifest = test_support::kStallLimit;  // the head arrives first, the body never
  Result<WifiSyncManifest> got = fetch_remote_manifest("127.0.0.1", truncated.port(), limits);
  ASSERT_FALSE(got);
  // Once the head has arrived, a stalled body counts as a parse failure. The silent peer below
  // never sends a head and gives a fetch failure under the same limit.
  EXPECT_EQ(got.error().rfind("parse manifest failed: ", 0), 0u) << got.error();

  RawResponder silent("");
  const auto start = std::chrono::steady_clock::now();
  got = fetch_remote_manifest("127.0.0.1", silent.port(), limits);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("fetch manifest failed: ", 0), 0u) << got.error();
  EXPECT_LT(std::chrono::steady_clock::now() - start, test_support::kPatience);
}

TEST(ManifestFailures, SilentPhoneEndsAtFiveSeconds) {
  // Pins the default, which the fetch below uses because it passes no limits of its own.
  EXPECT_EQ(PhoneClientLimits().manifest, 5s);
  RawResponder silent("");
  const auto start = std::chrono::steady_clock::now();
  Result<WifiSyncManifest> got = fetch_remote_manifest("127.0.0.1", silent.port());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("fetch manifest failed: ", 0), 0u) << got.error();
  // The lower bound shows that the client really waited for its limit and did not fail early for
  // another reason; 100 ms are left for timer inaccuracy.
  EXPECT_GE(took, 4900ms);
  EXPECT_LT(took, test_support::kPatience);  // ended by the limit, however late on a busy machine
  // One connection means that the timeout is not followed by a second attempt.
  EXPECT_EQ(silent.connections(), 1);
}

TEST(ManifestFailures, BadAddressesFailBeforeAnyConnection) {
  RawResponder phone("");
  for (std::string ip : {std::string("127.0.0.1 "), std::string("::1"),
                         "127.0.0.1:" + std::to_string(phone.port()) + "/x?"}) {
    Result<WifiSyncManifest> got = fetch_remote_manifest(ip, phone.port());
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error(), "fetch manifest failed: invalid device address \"" + ip + "\"");
  }
  EXPECT_EQ(phone.connections(), 0);
  // Port 0 passes the address check and fails at connecting.
  Result<WifiSyncManifest> got = fetch_remote_manifest("127.0.0.1", 0);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().rfind("fetch manifest failed: ", 0), 0u);
}

TEST_F(Manifest, DeviceCheckComparesTheIdExactly) {
  serve(200, phone_manifest().serialize());
  // An empty id accepts whichever device answers; a given id has to match in case and length.
  EXPECT_TRUE(connect_to_device("", "127.0.0.1", phone_.port()));
  EXPECT_TRUE(connect_to_device("Phone-ID", "127.0.0.1", phone_.port()));
  for (const char* other : {"phone-id", "Phone-ID ", "x"}) {
    Status s = connect_to_device(other, "127.0.0.1", phone_.port());
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error(), "device id mismatch");
  }
  // Even with no id to compare, the manifest is fetched, so a fetch error comes back unchanged.
  Status unreachable = connect_to_device("", "a b", phone_.port());
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(), "fetch manifest failed: invalid device address \"a b\"");
}

}  // namespace
}  // namespace vedided::wifi
