// Discovery: the broadcast target list, the listener's handling of datagrams and the nearby
// devices at the age limit, and the real broadcaster and listener on loopback sockets.
#include "wifi_transfer/discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "test_support/patience.h"
#include "test_support/temp_dir.h"

namespace vedided::wifi {
namespace {

using namespace std::string_literals;

// The fixed addresses are listed out of order on purpose, so that the sorted result cannot come
// from keeping the order of the configuration.
DiscoveryConfig base_config() {
  DiscoveryConfig c;
  c.fixed_broadcasts = {"192.168.3.255", "192.168.1.255", "10.0.0.255", "172.16.255.255"};
  return c;
}

TEST(BroadcastTargets, SortedByTextWithTheProbedSubnets) {
  struct Case {
    std::vector<std::string> probed;
    std::vector<std::string> expected;
  };
  // The four fixed addresses and the limited broadcast, each with the port, in text order.
  const std::vector<std::string> five = {"10.0.0.255:7878", "172.16.255.255:7878",
                                         "192.168.1.255:7878", "192.168.3.255:7878",
                                         "255.255.255.255:7878"};
  // Puts the one extra target at the index where text order places it among the five.
  auto with = [&](std::size_t at, const std::string& extra) {
    std::vector<std::string> v = five;
    v.insert(v.begin() + static_cast<long>(at), extra);
    return v;
  };
  for (const Case& c : std::vector<Case>{
           {{"192.168.1.23", "192.168.1.23", "192.168.1.23"}, five},
           {{}, five},
           {{"0.0.0.0", "127.0.0.1", "0.0.0.0"}, five},
           {{"10.1.2.3"}, with(1, "10.1.2.255:7878")},
           {{"172.20.5.9"}, with(2, "172.20.5.255:7878")},
           {{"9.8.7.6"}, with(5, "9.8.7.255:7878")},
           {{"169.254.10.20"}, with(1, "169.254.10.255:7878")},
           {{"172.16.4.9"}, with(2, "172.16.4.255:7878")},
       }) {
    EXPECT_EQ(broadcast_targets(c.probed, base_config()), c.expected);
  }
}

// Hands datagrams straight to the handler with a chosen source address and time, so ages are exact
// and no socket or clock is involved.
class Datagrams : public ::testing::Test {
 protected:
  Datagrams() {
    runtime_.device.id = "desktop-id";
    runtime_.peers = std::make_shared<Locked<PeerCache>>();
    runtime_.running = std::make_shared<RunFlag>();
  }
  // Returns a copy, so using operator[] on the result cannot add an entry to the runtime's own
  // cache.
  PeerCache peers() { return *runtime_.peers->get(); }
  void receive(const std::string& bytes, std::uint64_t at, const std::string& from = "127.0.0.9") {
    handle_discovery_datagram(runtime_, bytes, from, 40000, at);
  }
  WifiRuntime runtime_;
};

std::string datagram(const std::string& id, const std::string& name = "Pixel",
                     const std::string& tail = "") {
  return R"({"id":")" + id + R"(","name":")" + name +
         R"(","ip":"0.0.0.0","port":7879,"deviceType":"android","lastSeen":0})" + tail;
}

TEST_F(Datagrams, StoresOtherDevicesWithTheSourceAddressAndTimeOfReceipt) {
  receive(datagram("phone"), 1000);
  ASSERT_EQ(peers().count("phone"), 1u);
  EXPECT_EQ(peers()["phone"].ip, "127.0.0.9");
  EXPECT_EQ(peers()["phone"].last_seen, 1000u);

  receive(datagram("phone", "Renamed", "\n"), 2000);  // same id: replaced whole
  EXPECT_EQ(peers().size(), 1u);
  EXPECT_EQ(peers()["phone"].name, "Renamed");

  // Refused in turn: the runtime's own id, a NUL after the record, a byte order mark before it, an
  // empty datagram, bytes that are not UTF-8, and an object without fields. The s suffix matters
  // for the NUL: as a plain literal "\0" would become an empty string and the record would be a
  // good one.
  for (const std::string& dropped : {datagram("desktop-id"), datagram("x", "n", "\0"s),
                                     "\xEF\xBB\xBF" + datagram("y"), ""s, "\xFF\xFE"s, "{}"s}) {
    receive(dropped, 3000);
  }
  EXPECT_EQ(peers().size(), 1u);
}

TEST_F(Datagrams, NearbyDevicesAtTheAgeLimitNewestFirst) {
  // Seen from time 100000 the ages are 10000, 1000 and 5000 ms, while "future" is stamped 500 ms
  // ahead.
  receive(datagram("a"), 100000 - 10000);
  receive(datagram("b"), 100000 - 1000);
  receive(datagram("c"), 100000 - 5000);
  receive(datagram("future"), 100500);
  auto names = [&](std::uint64_t now) {
    std::vector<std::string> ids;
    for (const WifiDeviceInfo& d : nearby_devices(peers(), now)) ids.push_back(d.id);
    return ids;
  };
  // A stamp later than now must not turn into a huge age through unsigned subtraction: the device
  // stays, and as the newest it comes first.
  EXPECT_EQ(names(100000), (std::vector<std::string>{"future", "b", "c", "a"}));
  // "a" was received at 90000. At an age of 14999 ms it is still listed; at exactly 15000 it is
  // not.
  EXPECT_EQ(names(90000 + 14999), (std::vector<std::string>{"future", "b", "c", "a"}));
  EXPECT_EQ(names(90000 + 15000), (std::vector<std::string>{"future", "b", "c"}));
}

TEST_F(Datagrams, TheCacheForgetsTheLongSilentAndStaysBounded) {
  receive(datagram("old"), 1000);
  // Arrives when "old" has exactly reached the age limit, which is already enough for it to be
  // forgotten.
  receive(datagram("new"), 1000 + kPeerAgeLimitMs);
  EXPECT_EQ(peers().count("old"), 0u);
  // Ten more devices than fit, each a millisecond after the one before. Room is made at the old
  // end: d0 must be gone and the last one present.
  for (std::size_t i = 0; i < kPeerCacheLimit + 10; ++i) {
    receive(datagram("d" + std::to_string(i)), 50000 + i);
  }
  EXPECT_EQ(peers().size(), kPeerCacheLimit);
  EXPECT_EQ(peers().count("d0"), 0u);
  EXPECT_EQ(peers().count("d" + std::to_string(kPeerCacheLimit + 9)), 1u);
}

TEST(ScanNearbyDevices, EmptyWithoutAServiceAndPoisonedLocksNamed) {
  test_support::TempDir data, library;
  RuntimeSlot slot;
  EXPECT_TRUE(scan_nearby_devices(slot, 1)->empty());
  auto runtime = create_wifi_runtime(slot, library.path().string(), data.path(), fs::system_env());
  ASSERT_TRUE(runtime.ok());
  (*runtime)->peers->poison();
  EXPECT_EQ(scan_nearby_devices(slot, 1).error(), "peer cache poisoned");
  // The peer cache is still poisoned here, so the new message shows that the slot's lock is met
  // first.
  slot.poison();
  EXPECT_EQ(scan_nearby_devices(slot, 1).error(), "wifi runtime poisoned");
}

// A free UDP port on 127.0.0.1.
std::uint16_t free_udp_port(int& fd) {
  fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  // The port stays zero from the initialisation, which lets the system pick a free one at bind;
  // getsockname then reads it back. The socket is left open for the caller to close.
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  return ntohs(a.sin_port);
}

std::shared_ptr<WifiRuntime> loopback_runtime() {
  auto runtime = std::make_shared<WifiRuntime>();
  runtime->device = {"desktop", "pc", "127.0.0.1", 7879, "windows", 5, {"push", "pull", "state"}};
  runtime->peers = std::make_shared<Locked<PeerCache>>();
  runtime->running = std::make_shared<RunFlag>();
  return runtime;
}

TEST(Broadcaster, SendsItsRecordEveryCycleAndStopsAtOnce) {
  int receiver = -1;
  // The receiving socket stays bound to the port, so a record sent before the first poll waits in
  // its queue.
  const std::uint16_t port = free_udp_port(receiver);
  DiscoveryConfig config;
  config.port = port;
  config.limited_broadcast = "127.0.0.1";
  config.cycle = std::chrono::milliseconds(200);
  auto runtime = loopback_runtime();
  std::thread task([&] { run_broadcaster(runtime, config); });

  std::vector<WifiDeviceInfo> got;
  char buffer[2048];
  while (got.size() < 2) {
    pollfd p{receiver, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, test_support::kPatienceMs), 1);
    const ssize_t n = ::recv(receiver, buffer, sizeof buffer, 0);
    // recv adds no terminator, so the view is limited to the n bytes received.
    auto device = WifiDeviceInfo::deserialize(std::string_view(buffer, static_cast<size_t>(n)));
    ASSERT_TRUE(device.ok()) << device.error();
    got.push_back(*device);
  }
  EXPECT_EQ(got[0].id, "desktop");
  // Cycles are 200 ms apart; 150 leaves 50 ms of slack for uneven scheduling.
  EXPECT_GE(got[1].last_seen, got[0].last_seen + 150);
  got[0].last_seen = got[1].last_seen;
  EXPECT_EQ(got[0], got[1]);  // cycles differ only in lastSeen

  config.cycle = std::chrono::hours(1);  // the next sleep is cut short by the stop
  const auto stopped_at = std::chrono::steady_clock::now();
  runtime->running->stop();
  task.join();
  // Back long before the hour, however busy the machine.
  EXPECT_LT(std::chrono::steady_clock::now() - stopped_at, test_support::kPatience);
  ::close(receiver);
}

TEST(Listener, StoresWhatALoopbackPeerAnnounces) {
  int probe = -1;
  // Only the number is wanted: the socket is closed at once because the listener has to bind this
  // port itself.
  const std::uint16_t port = free_udp_port(probe);
  ::close(probe);
  DiscoveryConfig config;
  config.listen_address = "127.0.0.1";
  config.port = port;
  auto runtime = loopback_runtime();
  std::thread task([&] { run_discovery_listener(runtime, config); });

  const int sender = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The first record carries the runtime's own id and must not be stored; only the phone's may
  // enter the cache.
  const std::string own = datagram("desktop"), phone = datagram("phone");
  // Sent again until the listener (which may not have bound its socket yet) has stored the phone.
  EXPECT_TRUE(test_support::eventually([&] {
    ::sendto(sender, own.data(), own.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::sendto(sender, phone.data(), phone.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // the pace of the resends
    return !runtime->peers->get()->empty();
  }));
  // Copied out because the listener is still running and may store the next resend meanwhile.
  PeerCache peers = *runtime->peers->get();
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(peers["phone"].ip, "127.0.0.1");
  runtime->running->stop();
  task.join();
  ::close(sender);
}

}  // namespace
}  // namespace vedided::wifi
