/*
 * Exercises the HTTP client against servers on the loopback interface and checks the address rules
 * it relies on. Most tests build a client through make_client, send a Request made by get, and
 * then look both at the result and at what the fake server recorded. The results come in two
 * shapes: an Error when no usable answer arrived, and a Response, which can still carry a
 * body_error, once a head was read. Raw canned replies stand in for the fake where a test needs a
 * stalled or malformed answer. The socket filter is state shared between tests, so a test that
 * swaps it has to put the loopback guard back.
 */
#include "common/http/client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>

#include <chrono>
#include <string>

#include "common/http/request_address.h"
#include "common/http/socket_filter.h"
#include "test_support/fake_service.h"
#include "test_support/patience.h"

namespace vedided::http {
namespace {

using namespace std::chrono_literals;
using test_support::FakeService;
using test_support::RawResponder;

// A client whose limits (unless given) only end a request that would otherwise hang.
Client make_client(ClientOptions options = {}) {
  // Only unset limits are filled in, so a test that passes its own request_timeout, as the stall
  // and cancel tests do, keeps it.
  if (!options.request_timeout) options.request_timeout = test_support::kPatience;
  if (!options.connect_timeout) options.connect_timeout = test_support::kPatience;
  auto client = Client::create(options);
  EXPECT_TRUE(client.ok()) << client.error();
  return std::move(*client);
}

Request get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

// Serves the routes the tests ask for. GoogleTest builds a new fixture for each test, so the
// recorded requests start empty and tests can compare their exact number.
class ClientAgainstFake : public ::testing::Test {
 protected:
  void SetUp() override {
    auto& s = fake_.server();
    s.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    s.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(req.body, "text/plain");
    });
    // The status comes from the path: /status/404 answers 404. The body is never empty, so an
    // empty body in a result means the client left it out. No Location header is set, so 302 is a
    // final answer here and not a hop.
    s.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      res.status = std::stoi(req.matches[1]);
      res.set_content("error page", "text/html");
    });
    // /hop/N redirects to /hop/N-1; /hop/0 answers.
    s.Get(R"(/hop/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
      // /hop/N costs N redirects and N+1 requests: /hop/2 goes to /hop/1, then /hop/0, which
      // answers "arrived".
      int n = std::stoi(req.matches[1]);
      if (n == 0) return res.set_content("arrived", "text/plain");
      res.set_redirect("/hop/" + std::to_string(n - 1));
    });
    s.Get("/to-file", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("file:///etc/passwd");
    });
    // The .invalid domain is reserved and never resolves, so a lookup would fail too; a test has
    // to read the error text to tell that failure from the guard's refusal.
    s.Get("/to-name", [](const httplib::Request&, httplib::Response& res) {
      res.set_redirect("http://covers.vedided.invalid/a.jpg");
    });
    // One byte past the default cap, the smallest body that must be refused.
    s.Get("/huge", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(kDefaultMaxBodyBytes + 1, 'x'), "application/json");
    });
    base_ = fake_.start();
  }

  FakeService fake_;
  std::string base_;
};

TEST_F(ClientAgainstFake, SendsOneUserAgentAcceptAllAndNoExpect) {
  ClientOptions options;
  options.user_agent = "Vedided/1.0 (test)";
  Client client = make_client(options);
  auto plain = client.send(get(base_ + "/ok"));
  ASSERT_TRUE(plain.ok()) << plain.error();
  EXPECT_EQ(plain->status, 200);
  EXPECT_EQ(plain->body, "hello");

  // Repeats the client's own User-Agent as a request header. The server must still see one such
  // header, which the count in the loop below checks.
  Request own = get(base_ + "/ok");
  own.headers.push_back({"User-Agent", "Vedided/1.0 (test)"});
  ASSERT_TRUE(client.send(own).ok());

  Request post;
  post.method = "POST";
  post.url = base_ + "/echo";
  post.body = std::string(4096, 'x');  // large enough for curl to ask "Expect: 100-continue"
  post.headers.push_back({"Content-Type", "application/json"});
  auto echoed = client.send(post);
  ASSERT_TRUE(echoed.ok()) << echoed.error();
  EXPECT_EQ(echoed->body, *post.body);

  // Three sends, three records in sending order, so index 2 is the POST.
  auto requests = fake_.requests();
  ASSERT_EQ(requests.size(), 3u);
  for (const auto& r : requests) {
    EXPECT_EQ(r.header_count("User-Agent"), 1u);
    EXPECT_EQ(r.header("User-Agent"), "Vedided/1.0 (test)");
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_EQ(r.header_count("Expect"), 0u);
  }
  EXPECT_EQ(requests[2].method, "POST");
}

// A status such as 404 or 500 is an answer and not an Error, and the skipped body does not count
// as a body_error. The fake does send "error page" each time.
TEST_F(ClientAgainstFake, StatusOutside2xxLeavesTheBodyUnread) {
  Client client = make_client();
  for (long status : {404L, 429L, 500L, 503L, 599L, 302L}) {
    auto r = client.send(get(base_ + "/status/" + std::to_string(status)));
    ASSERT_TRUE(r.ok()) << status << ": " << r.error();
    EXPECT_EQ(r->status, status);
    EXPECT_TRUE(r->body.empty()) << status;
    EXPECT_FALSE(r->body_error) << status;
  }
}

TEST_F(ClientAgainstFake, BodyForAnyStatusReadsErrorBodiesAndStillFollowsRedirects) {
  Client client = make_client();
  for (long status : {404L, 500L, 599L, 302L}) {
    Request r = get(base_ + "/status/" + std::to_string(status));
    r.body_for_any_status = true;
    auto answer = client.send(r);
    ASSERT_TRUE(answer.ok()) << status << ": " << answer.error();
    EXPECT_EQ(answer->status, status);
    EXPECT_EQ(answer->body, "error page") << status;
  }
  // With bodies wanted for any status, a redirect that has a target must still be followed: the
  // caller gets the body of /hop/0.
  Request hops = get(base_ + "/hop/2");
  hops.body_for_any_status = true;
  auto arrived = client.send(hops);
  ASSERT_TRUE(arrived.ok()) << arrived.error();
  EXPECT_EQ(arrived->body, "arrived");
}

TEST_F(ClientAgainstFake, ReportsTheFinalAnswersContentType) {
  Client client = make_client();
  Request error = get(base_ + "/status/500");
  error.body_for_any_status = true;
  auto r = client.send(error);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->content_type, "text/html");
  // After a redirect, the type of the answer it led to.
  r = client.send(get(base_ + "/hop/2"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->content_type, "text/plain");
}

// The limit counts redirects, not requests: /hop/10 takes ten redirects over eleven requests and
// passes, while /hop/11 needs one more.
TEST_F(ClientAgainstFake, FollowsTenRedirectsAndRefusesTheEleventh) {
  Client client = make_client();
  auto ten = client.send(get(base_ + "/hop/10"));
  ASSERT_TRUE(ten.ok()) << ten.error();
  EXPECT_EQ(ten->body, "arrived");
  EXPECT_FALSE(client.send(get(base_ + "/hop/11")).ok());
}

TEST_F(ClientAgainstFake, SpeaksHttpAndHttpsOnlyOnRedirectsToo) {
  Client client = make_client();
  for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "not an address"}) {
    EXPECT_FALSE(client.send(get(url)).ok()) << url;
  }
  // The first request is plain http and is answered; it is the redirect to a file: address that
  // must fail.
  EXPECT_FALSE(client.send(get(base_ + "/to-file")).ok());
}

TEST_F(ClientAgainstFake, AddressesWithoutHttpSchemeOrHostAreNotSent) {
  // libcurl would guess http:// for the first three and reach the fake; it takes the first part
  // of the path for the missing host of "http:///..." and reaches the fake too.
  const std::string bare = base_.substr(std::string("http://").size()) + "/ok";
  Client client = make_client();
  for (const std::string& url :
       {bare, "localhost:" + std::to_string(fake_.port()) + "/ok", std::string("covers/five.bin"),
        "http:///" + bare, "HTTPS:///" + bare, std::string("http:///covers/a.jpg"),
        std::string("http:"), std::string("http://"), std::string("https://:80/x"),
        std::string("http://@/x"), "http://user:pw@:" + std::to_string(fake_.port()) + "/ok",
        std::string("http://[]/x"), std::string("http://?q=1"), std::string("http://#top")}) {
    auto r = client.send(get(url));
    ASSERT_FALSE(r.ok()) << url;
    // rfind with position 0 matches only at the start, so this tests that the error begins with
    // the text.
    EXPECT_EQ(r.error().rfind("not an absolute http or https address", 0), 0u) << r.error();
  }
  // An empty record shows that the refusal came before anything reached the fake, even for the
  // addresses that carry its port.
  EXPECT_TRUE(fake_.requests().empty());
}

// localhost is refused although it normally means loopback, since only a lookup could tell. The
// /to-name case passes the check on its first address and is refused on the redirect, so the rule
// covers later hops as well.
TEST_F(ClientAgainstFake, LoopbackGuardRefusesNamesBeforeAnyLookup) {
  // The guard's own text, not a resolver's failure: no name was looked up.
  const std::string port = std::to_string(fake_.port());
  Client client = make_client();
  for (const std::string& url :
       {"http://localhost:" + port + "/ok", std::string("https://img.jpg/"),
        std::string("http://covers.vedided.invalid/"), base_ + "/to-name"}) {
    auto r = client.send(get(url));
    ASSERT_FALSE(r.ok()) << url;
    EXPECT_NE(r.error().find("refused by the loopback guard"), std::string::npos) << r.error();
  }
  // The literal address of the fake still works, so the refusals above come from the names and not
  // from a guard that blocks everything.
  auto ipv4 = client.send(get(base_ + "/ok"));
  ASSERT_TRUE(ipv4.ok()) << ipv4.error();
  EXPECT_EQ(ipv4->body, "hello");
}

TEST(RequestAddress, AbsoluteAddressesNameAHost) {
  const std::pair<const char*, bool> cases[] = {
      {"http://127.0.0.1/x", true}, {"HTTPS://a.b", true},    {"http://u:p@h:1/", true},
      {"http://[::1]:80/", true},   {"http://h?q", true},     {"http://h#f", true},
      {"http:///h/x", false},       {"http://", false},       {"http:", false},
      {"https://:80/x", false},     {"http://@/x", false},    {"http://u@:80/", false},
      {"http://[]/x", false},       {"http://[::1/x", false}, {"ftp://h/x", false},
  };
  for (const auto& [url, absolute] : cases) {
    EXPECT_EQ(is_absolute_http_address(url), absolute) << url;
  }
}

// IPv6 hosts are given in brackets, as in an address, and an IPv4 loopback address mapped into
// IPv6 counts. The short form 127.1 does not, though some parsers read it as 127.0.0.1.
TEST(RequestAddress, LiteralLoopbackHosts) {
  const std::pair<const char*, bool> cases[] = {
      {"127.0.0.1", true},  {"127.255.3.4", true}, {"[::1]", true},  {"[::ffff:127.0.0.1]", true},
      {"localhost", false}, {"128.0.0.1", false},  {"[::2]", false}, {"127.1", false},
      {"", false},
  };
  for (const auto& [host, loopback] : cases) {
    EXPECT_EQ(is_literal_loopback_host(host), loopback) << host;
  }
  // A literal address outside loopback is refused by the same check as a name, before any send.
  const Status outside = check_request_address("http://128.0.0.1:8080/ok");
  ASSERT_FALSE(outside.ok());
  EXPECT_NE(outside.error().find("refused by the loopback guard"), std::string::npos);
}

// The request sets no max_body_bytes, so the default applies. Going over it yields a Response with
// body_over_cap set and no partial body, not an Error.
TEST_F(ClientAgainstFake, BodyKeptInMemoryHasADefaultCap) {
  Client client = make_client();
  auto r = client.send(get(base_ + "/huge"));
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_TRUE(r->body_over_cap);
  EXPECT_EQ(r->body_error,
            "the body is larger than " + std::to_string(kDefaultMaxBodyBytes) + " bytes");
  EXPECT_TRUE(r->body.empty());
}

TEST_F(ClientAgainstFake, SocketFilterIsAskedForEveryConnection) {
  // Refuses every address, the fake's included, so a request that got through would show a
  // connection made without asking the filter.
  set_socket_filter([](const sockaddr*, socklen_t) { return false; });
  Client client = make_client();
  auto refused = client.send(get(base_ + "/ok"));
  // Must come before the assertions: a failing ASSERT returns from the test at once, and the
  // refusing filter would stay in place for later tests.
  install_loopback_guard();
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.error().find("127.0.0.1"), std::string::npos) << refused.error();
  EXPECT_TRUE(fake_.requests().empty());
}

TEST(Client, RefusedConnectionIsNoResponse) {
  std::string url;
  {
    // Lives only to the end of this block, which leaves url pointing at a port that its server has
    // given up.
    RawResponder closed("");
    url = closed.url();
  }
  Client client = make_client();
  EXPECT_FALSE(client.send(get(url + "/x")).ok());
}

// One canned reply and the outcome it must lead to. status is compared only when has_response is
// true, so the other cases leave it 0.
struct StallCase {
  const char* name;
  std::string reply;
  bool has_response;  // a head arrived: a Response with body_error, else an Error
  long status;
};

class Stalls : public ::testing::TestWithParam<StallCase> {};

TEST_P(Stalls, EndAtTheRequestLimit) {
  RawResponder responder(GetParam().reply);
  ClientOptions options;
  options.request_timeout = test_support::kStallLimit;
  Client client = make_client(options);
  auto start = std::chrono::steady_clock::now();
  auto r = client.send(get(responder.url() + "/x"));
  // A loose bound: it tells a request ended by its limit from one that hangs, without depending on
  // the speed of the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  ASSERT_EQ(r.ok(), GetParam().has_response) << (r.ok() ? "" : r.error());
  if (r.ok()) {
    EXPECT_EQ(r->status, GetParam().status);
    EXPECT_TRUE(r->body_error.has_value());
  }
}

// HalfHead lacks the blank line that ends a head, so it yields no Response. HeadThenStalledBody
// has a full head but sends 3 of the 10 promised bytes, so status 200 is kept and the body is
// reported as failed. The names become part of the test names, where GoogleTest accepts only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, Stalls,
    ::testing::Values(StallCase{"NoHead", "", false, 0},
                      StallCase{"HalfHead", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n", false, 0},
                      StallCase{"HeadThenStalledBody",
                                "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc", true, 200},
                      StallCase{"MalformedHead", "NOT HTTP AT ALL\r\n\r\n", false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Client, BodyOverTheCapIsABodyError) {
  RawResponder responder("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n" + std::string(100, 'a'));
  Client client = make_client();
  Request r = get(responder.url() + "/x");
  // One byte less than the 100 the reply carries, so this also shows that a request's own cap is
  // used.
  r.max_body_bytes = 99;
  auto capped = client.send(r);
  ASSERT_TRUE(capped.ok()) << capped.error();
  EXPECT_TRUE(capped->body_over_cap);
  EXPECT_TRUE(capped->body_error.has_value());
  EXPECT_TRUE(capped->body.empty());
}

TEST(Client, CancelledTransferFails) {
  RawResponder responder("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
  // Already true before the send, and declared before the client so that it outlives the client
  // holding its address.
  std::atomic<bool> cancelled{true};
  ClientOptions options;
  options.cancelled = &cancelled;
  options.request_timeout = 120s;  // what the stalled body would last without the cancel
  Client client = make_client(options);
  auto start = std::chrono::steady_clock::now();
  auto r = client.send(get(responder.url() + "/x"));
  // Half of the 120 s request limit, so finishing in time means the cancel ended the transfer and
  // not the timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
  // Either shape is accepted, because the cancel may be noticed before or after the head is read.
  EXPECT_TRUE(!r.ok() || r->body_error.has_value());
}

TEST(LoopbackGuard, AllowsOnlyLoopbackAddresses) {
  // Builds the socket address in the form a socket filter receives, with the length that belongs
  // to its family.
  auto v4 = [](const char* text) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, text, &a.sin_addr);
    return is_loopback_address(reinterpret_cast<sockaddr*>(&a), sizeof a);
  };
  auto v6 = [](const char* text) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    inet_pton(AF_INET6, text, &a.sin6_addr);
    return is_loopback_address(reinterpret_cast<sockaddr*>(&a), sizeof a);
  };
  EXPECT_TRUE(v4("127.0.0.1"));
  EXPECT_TRUE(v4("127.255.255.254"));
  EXPECT_TRUE(v6("::1"));
  EXPECT_TRUE(v6("::ffff:127.0.0.1"));
  for (const char* a :
       {"10.0.0.1", "192.168.1.1", "0.0.0.0", "255.255.255.255", "128.0.0.1", "17.253.144.10"}) {
    EXPECT_FALSE(v4(a)) << a;
  }
  for (const char* a : {"::", "::2", "fe80::1", "::ffff:10.0.0.1", "2001:db8::1"}) {
    EXPECT_FALSE(v6(a)) << a;
  }
  // Compares function pointers, so it also fails if an earlier test in the same process left
  // another filter installed.
  EXPECT_EQ(socket_filter(), &is_loopback_address);  // every test program installs the guard
}

}  // namespace
}  // namespace vedided::http
