// The HTTP server core on its own, on an ephemeral loopback port: what it sends for each kind of
// reply body.
#include "common/http_server/server.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "media/raw_client.h"

namespace vedided::http_server {
namespace {

using media::test::get_request;
using media::test::RawClient;

// A server for `handler` served on a thread of its own until the object goes.
class Serving {
 public:
  explicit Serving(Handler handler, ServerConfig config = {}) {
    auto bound = HttpServer::bind(std::move(config), std::move(handler));
    if (!bound) {
      ADD_FAILURE() << bound.error();
      return;
    }
    server_ = std::move(*bound);
    thread_ = std::thread([this] { (void)server_->run(); });
  }
  ~Serving() {
    if (!server_) return;
    server_->stop_now();
    thread_.join();
  }
  uint16_t port() const { return server_ ? server_->port() : 0; }
  HttpServer& server() { return *server_; }

 private:
  std::unique_ptr<HttpServer> server_;
  std::thread thread_;
};

Answer now(Reply reply) {
  Answer a;
  a.reply = std::move(reply);
  return a;
}

TEST(HttpServerReply, SharedBytesGoToEveryPeerUncopied) {
  auto bytes = std::make_shared<const std::string>(std::string(300000, 'm') + "end");
  Serving serving([bytes](const HttpRequest& request) {
    if (request.target == "/empty") return now(shared_reply(200, "application/json", nullptr));
    return now(shared_reply(200, "application/json", bytes));
  });
  RawClient first(serving.port()), second(serving.port());
  ASSERT_TRUE(first.send(get_request("/m") + get_request("/empty")));
  ASSERT_TRUE(second.send(get_request("/m")));
  for (RawClient* client : {&second, &first}) {
    auto r = client->read_response();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->header("Content-Type"), "application/json");
    EXPECT_EQ(r->header("Content-Length"), std::to_string(bytes->size()));
    EXPECT_EQ(r->body, *bytes);
  }
  auto empty = first.read_response();
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->header("Content-Length"), "0");
  EXPECT_EQ(empty->body, "");
}

}  // namespace
}  // namespace vedided::http_server
