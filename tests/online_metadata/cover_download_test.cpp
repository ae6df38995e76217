/*
 * Checks the cover download, whose reply is the image's bytes written out as a JSON array of
 * numbers. A local fake serves images, error statuses and redirects, and raw responders play
 * servers that stall. Two error prefixes are told apart: one for a request that gives no usable
 * response, the other for a body that cannot be read to its end or is over the cap. The media type
 * of the response plays no part, so an HTML page comes back as bytes too.
 */
#include "online_metadata/cover_download.h"

#include <gtest/gtest.h>

#include <string>

#include "online_fixture.h"

namespace vedided::online_metadata {
namespace {

using namespace testing;

TEST(ByteArrayJson, EveryByteValue) {
  // Bytes are written as unsigned numbers: \xfe must become 254 and not -2, also where char is
  // signed.
  EXPECT_EQ(byte_array_json(""), "[]");
  EXPECT_EQ(byte_array_json(std::string("\x01\x02\x03\xfe\xff", 5)), "[1,2,3,254,255]");
  std::string all;
  std::string expected = "[";
  // The counter is an int because a char could not hold every value up to 256 and the loop would
  // not end.
  for (int b = 0; b < 256; ++b) {
    all += static_cast<char>(b);
    expected += std::to_string(b) + (b < 255 ? "," : "]");
  }
  EXPECT_EQ(byte_array_json(all), expected);
}

class CoverAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = fake_.server();
    s.Get("/img", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string("\x01\x02\x03\xfe\xff", 5), "image/jpeg");
    });
    s.Get("/empty", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("", "image/jpeg");
    });
    s.Get("/page", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<p>", "text/html");
    });
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("nope", "text/plain");
    });
    // "/hop/n" leads down to "/hop/0" and from there to "/img", which makes n + 1 redirects: nine
    // gives ten, ten gives eleven.
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      int n = std::stoi(req.matches[1]);
      res.set_redirect(n == 0 ? "/img" : "/hop/" + std::to_string(n - 1));
    });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/hostname");
    });
    s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(1000, 'x'), "image/png");
    });
    base_ = fake_.start();
  }

  // Folds result and error into one string so that the tables can compare either. The cap defaults
  // to the production limit.
  std::string download(const std::string& url, size_t cap = kMaxCoverBytes) {
    auto r = download_cover_image(loopback_limits(), url, cap);
    return r.ok() ? *r : "ERR:" + r.error();
  }

  test_support::FakeService fake_;
  std::string base_;
};

TEST_F(CoverAgainstFake, Replies) {
  struct Case {
    std::string path;
    std::string reply;  // or the start of "ERR:" + error
  } cases[] = {
      {"/img", "[1,2,3,254,255]"},
      {"/empty", "[]"},
      {"/page", "[60,112,62]"},
      {"/hop/9", "[1,2,3,254,255]"},  // the tenth redirect leads to the image
      {"/hop/10", "ERR:下载封面失败: "},
      {"/status/404", "ERR:下载封面失败: HTTP 404 Not Found"},
      {"/status/503", "ERR:下载封面失败: HTTP 503 Service Unavailable"},
      {"/status/599", "ERR:下载封面失败: HTTP 599 <unknown status code>"},
      {"/to-file", "ERR:下载封面失败: "},
  };
  for (const Case& c : cases) {
    std::string got = download(base_ + c.path);
    // Compares a prefix, so the rows for failures without a status can leave the client's own
    // wording open.
    EXPECT_EQ(got.rfind(c.reply, 0), 0u) << c.path << ": " << got;
  }
  // The recorded requests include the redirect steps, so the user agent has to survive each hop
  // and appear once.
  for (const auto& r : fake_.requests()) {
    EXPECT_EQ(r.header_count("User-Agent"), 1u);
    EXPECT_EQ(r.header("User-Agent"), kMetadataUserAgent);
  }
}

TEST_F(CoverAgainstFake, BodyOverTheCapIsNotRead) {
  // The cap counts body bytes, not reply characters, and a body of exactly the cap passes. Each
  // 'x' is byte 120, so 1000 of them give 3000 digits, 999 commas and 2 brackets: 4001 characters.
  EXPECT_EQ(download(base_ + "/big", 1000).size(), 1000u * 4 + 1);
  EXPECT_EQ(download(base_ + "/big", 999).rfind("ERR:读取封面数据失败: ", 0), 0u);
}

TEST_F(CoverAgainstFake, OnlyAbsoluteHttpAddressesAreFetched) {
  // Without a scheme the address is not guessed to be http, and without a host the path's first
  // part is not taken for it, even when either way would name the live fake.
  const std::string bare = base_.substr(std::string("http://").size()) + "/img";
  for (const std::string& url :
       {std::string("file:///etc/hostname"), std::string("ftp://127.0.0.1/a.jpg"), bare,
        std::string(""), "http:///" + bare, std::string("http:///covers/a.jpg")}) {
    EXPECT_EQ(download(url).rfind("ERR:下载封面失败: ", 0), 0u) << url;
  }
  // An error alone would not prove much: the bare address does name the running fake, so an empty
  // request list shows that nothing was sent.
  EXPECT_TRUE(fake_.requests().empty());
}

TEST(CoverDownload, StalledBodyIsAReadFailure) {
  // The header promises ten bytes and three arrive. The response has begun, so running out of time
  // counts as a failure to read the body.
  test_support::RawResponder stalled("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  auto r = download_cover_image(stall_limits(), stalled.url() + "/a.jpg");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().rfind("读取封面数据失败: ", 0), 0u) << r.error();

  // Here not even a status line comes back, so the same time limit ends in the other prefix.
  test_support::RawResponder silent("");
  auto none = download_cover_image(stall_limits(), silent.url() + "/a.jpg");
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().rfind("下载封面失败: ", 0), 0u) << none.error();
}

}  // namespace
}  // namespace vedided::online_metadata
