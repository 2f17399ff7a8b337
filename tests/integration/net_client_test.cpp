// The network client against real WebSocket peers on 127.0.0.1: a
// third-party server (python3-websockets) in every behaviour the tests need.
#include "net/net_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/event_queue.h"
#include "control/settings.h"
#include "eventually.h"
#include "peer_process.h"
#include "wire/batch_reader.h"

namespace {

using namespace std::chrono_literals;

std::vector<unsigned char> from_hex(const std::string &hex) {
  std::vector<unsigned char> out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

size_t count_of(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class NetClient : public testing::Test {
 protected:
  void SetUp() override {
    client_config = {};
    std::memcpy(client_config.name, "net-test", 8);
    client_config.keyboard = 1;
    input_event_queue.drain([](const input_record &) {});
    testing::internal::CaptureStdout();
  }
  void TearDown() override {
    net_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(out.c_str(), stderr);
  }
  // Stops the client and returns everything it printed.
  std::string stop_and_output() {
    net_stop();
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(out.c_str(), stderr);
    testing::internal::CaptureStdout();  // for TearDown
    return out;
  }
  void connect_to(const std::string &url) {
    host = url;
    client_config.host = host.c_str();
    ASSERT_TRUE(net_start());
  }
  static input_record numbered(uint32_t serial) {
    input_record r{};
    std::memcpy(r.bytes, &serial, 4);
    write_field(r, input_field::type, input_key_pressed);
    return r;
  }
  std::string host;
};

TEST_F(NetClient, BatchesArriveByteExactAndInOrder) {
  peer_process peer({});
  connect_to(peer.url());
  ASSERT_TRUE(eventually([] { return net_connected.load(); }));
  constexpr uint32_t total = 10000;
  for (uint32_t i = 0; i < total; ++i) {
    input_event_queue.push(numbered(i));
    if (i % 50 == 49) std::this_thread::sleep_for(1ms);  // spread over many poll cycles
  }
  uint32_t next = 0;
  size_t messages = 0;
  bool exact = true;
  eventually(
      [&] {
        for (const std::string &line : peer.wait_for_count("BIN ", messages + 1, 200ms)) {
          (void)line;
        }
        const auto all = peer.wait_for_count("BIN ", 0, 0ms);
        for (; messages < all.size(); ++messages) {
          const auto bytes = from_hex(all[messages].substr(4));
          batch_contents contents;
          if (event_batch_read(bytes.data(), bytes.size(), contents) != nullptr ||
              contents.name != "net-test")
            exact = false;
          for (const batch_entry &e : contents.entries) {
            const input_record expected = numbered(next++);
            if (e.tag != 0 || std::memcmp(e.record, expected.bytes, 24) != 0) exact = false;
          }
        }
        return next >= total;
      },
      30000ms);
  EXPECT_TRUE(exact);
  EXPECT_EQ(next, total) << "records lost";
  EXPECT_GT(messages, 1u) << "records of many cycles, many messages";
  EXPECT_LT(messages, total) << "a cycle sends one message for all it found";
}

// More input in one cycle than a batch carries (a device's backlog let go at
// once) is held back and coalesced: the run goes on, the server gets the
// latest state, and nothing is taken for a ping flood.
TEST_F(NetClient, ABurstOverOneMebibyteIsHeldBackAndItsLatestStateSent) {
  client_config.mouse = 1;
  peer_process peer({});
  auto record = [](uint16_t type, uint16_t code, int16_t x) {
    input_record r{};
    std::memcpy(r.bytes + 12, &type, 2);
    std::memcpy(r.bytes + 14, &code, 2);
    std::memcpy(r.bytes + 18, &x, 2);
    return r;
  };
  // The whole burst is there before the client's first cycle: pushed while
  // it runs, a slow pusher would spread it over many cycles.
  constexpr int moves = 200000;  // 5 MB of batch
  for (int i = 0; i < moves; ++i) input_event_queue.push(record(11, 0, static_cast<int16_t>(i % 1000)));
  input_event_queue.push(record(4, 0x1E, 0));  // A, held at the end
  connect_to(peer.url());
  ASSERT_TRUE(eventually([] { return net_connected.load(); }));
  size_t bytes = 0;
  bool pressed = false;
  ASSERT_TRUE(eventually(
      [&] {
        for (const std::string &line : peer.wait_for_count("BIN ", 0, 0ms)) {
          const auto message = from_hex(line.substr(4));
          batch_contents contents;
          if (event_batch_read(message.data(), message.size(), contents) != nullptr) continue;
          for (const batch_entry &e : contents.entries)
            if (read_field(e.record, input_field::type) == input_key_pressed &&
                read_field(e.record, input_field::keycode) == 0x1E)
              pressed = true;
        }
        return pressed;
      },
      10000ms))
      << "the key held at the end of the burst arrives";
  for (const std::string &line : peer.wait_for_count("BIN ", 0, 0ms)) bytes += (line.size() - 4) / 2;
  EXPECT_LT(bytes, size_t{1024 * 1024}) << "the burst was coalesced, not sent";
  EXPECT_TRUE(net_running.load());
  EXPECT_FALSE(net_failed.load());
  const size_t before = peer.wait_for_count("BIN ", 0, 0ms).size();
  input_event_queue.push(record(5, 0x1E, 0));
  EXPECT_EQ(peer.wait_for_count("BIN ", before + 1).size(), before + 1) << "the run goes on";
  const std::string out = stop_and_output();
  EXPECT_NE(out.find("info: a burst of input: "), std::string::npos) << out;
  EXPECT_EQ(out.find("pings"), std::string::npos) << out;
  EXPECT_EQ(out.find("error:"), std::string::npos) << out;
}

// The cycle as the network thread sees it: every batch's hand-over time
// (in microseconds) and size.
struct handovers {
  static inline std::mutex lock;
  static inline std::vector<uint64_t> times;
  static void observe(uint64_t us, size_t) {
    std::lock_guard guard(lock);
    times.push_back(us);
  }
  static size_t count() {
    std::lock_guard guard(lock);
    return times.size();
  }
  static std::vector<uint64_t> all() {
    std::lock_guard guard(lock);
    return times;
  }
};

class NetClientCycle : public NetClient {
 protected:
  void SetUp() override {
    NetClient::SetUp();
    handovers::times.clear();
    net_handover_observer.store(handovers::observe);
  }
  void TearDown() override {
    NetClient::TearDown();
    net_handover_observer.store(nullptr);
  }
  // Connected, and the network thread waiting for input, not for the clock.
  void connect_and_go_idle(peer_process &peer) {
    connect_to(peer.url());
    ASSERT_TRUE(eventually([] { return net_connected.load(); }));
    ASSERT_TRUE(eventually([] { return event_queues_idle.load(); })) << "the thread waits for input";
  }
};

TEST_F(NetClientCycle, TheFirstRecordAfterAQuietCycleIsSentAtOnceAndTheNextCycleLater) {
  peer_process peer({});
  connect_and_go_idle(peer);
  // Two records 1 ms apart, pushed as the first batch is handed over (on the
  // network thread, so that however slow this machine is they come within
  // that cycle): one batch for both, a whole cycle after the first.
  net_handover_observer.store([](uint64_t us, size_t bytes) {
    handovers::observe(us, bytes);
    if (handovers::count() != 1) return;
    input_event_queue.push(numbered(2));
    std::this_thread::sleep_for(1ms);
    input_event_queue.push(numbered(3));
  });
  // The idle thread's poll has no time limit: only the push can wake it.
  input_event_queue.push(numbered(1));
  const auto batches = peer.wait_for_count("BIN ", 2);
  ASSERT_EQ(batches.size(), 2u);
  const auto bytes = from_hex(batches[1].substr(4));
  batch_contents contents;
  ASSERT_EQ(event_batch_read(bytes.data(), bytes.size(), contents), nullptr);
  EXPECT_EQ(contents.entries.size(), 2u) << "both in one batch";
  const auto times = handovers::all();
  ASSERT_EQ(times.size(), 2u);
  EXPECT_GE(times[1] - times[0], net_cycle_us);
}

TEST_F(NetClientCycle, ABurstIsNeverHandedOverTwiceInOneCycle) {
  peer_process peer({});
  connect_and_go_idle(peer);
  for (uint32_t i = 0; i < 10000; ++i) {
    input_event_queue.push(numbered(i));
    if (i % 20 == 19) std::this_thread::sleep_for(100us);
  }
  ASSERT_TRUE(eventually([] { return event_queues_idle.load(); }, 30000ms)) << "all of it sent";
  const auto times = handovers::all();
  ASSERT_GT(times.size(), 2u);
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], net_cycle_us) << "batch " << i;
}

TEST_F(NetClientCycle, AtSteadyRatesNoTwoBatchesAreLessThanACycleApart) {
  peer_process peer({});
  connect_and_go_idle(peer);
  uint32_t number = 0;
  for (const int per_second : {200, 400, 1000}) {
    handovers::times.clear();
    const auto step = std::chrono::microseconds(1000000 / per_second);
    auto next = std::chrono::steady_clock::now();
    for (int i = 0; i < per_second / 2; ++i) {  // half a second of each
      input_event_queue.push(numbered(number++));
      next += step;
      std::this_thread::sleep_until(next);
    }
    ASSERT_TRUE(eventually([] { return event_queues_idle.load(); })) << per_second << "/s all sent";
    const auto times = handovers::all();
    ASSERT_GT(times.size(), 10u) << per_second << "/s";
    uint64_t least = UINT64_MAX;
    for (size_t i = 1; i < times.size(); ++i) least = std::min(least, times[i] - times[i - 1]);
    EXPECT_GE(least, net_cycle_us) << per_second << "/s: the closest two batches, in microseconds";
  }
}

TEST_F(NetClientCycle, ManyProducersNeverLoseAWakeUp) {
  peer_process peer({});
  connect_and_go_idle(peer);
  // Each round, every producer pushes one record at about the same time and
  // the thread goes idle again in between: a lost wake-up leaves a record
  // unsent for good, for the idle thread waits without a limit.
  constexpr int producers = 6, rounds = 40;
  for (int round = 0; round < rounds; ++round) {
    ASSERT_TRUE(eventually([] { return event_queues_idle.load(); })) << "round " << round;
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
      threads.emplace_back(
          [=] { input_event_queue.push(numbered(static_cast<uint32_t>(round * producers + p))); });
    for (std::thread &t : threads) t.join();
  }
  size_t records = 0;
  EXPECT_TRUE(eventually(
      [&] {
        records = 0;
        for (const std::string &line : peer.wait_for_count("BIN ", 0, 0ms)) {
          const auto bytes = from_hex(line.substr(4));
          batch_contents contents;
          if (event_batch_read(bytes.data(), bytes.size(), contents) == nullptr)
            records += contents.entries.size();
        }
        return records == size_t{producers * rounds};
      },
      20000ms))
      << records << " records arrived";
}

TEST_F(NetClientCycle, AStopWhileIdleEndsTheThread) {
  peer_process peer({});
  connect_and_go_idle(peer);
  net_stop();  // returns once the thread is joined: the stop woke it
  EXPECT_FALSE(net_thread.joinable());
  EXPECT_EQ(handovers::count(), 0u);
}

TEST_F(NetClient, ClosedPortReportsTheErrorAndEndsTheThread) {
  host = "ws://127.0.0.1:1/";  // nothing listens on port 1
  client_config.host = host.c_str();
  ASSERT_TRUE(net_start());
  ASSERT_TRUE(eventually([] { return !net_running.load(); }));
  EXPECT_FALSE(net_connected.load());
  EXPECT_TRUE(net_failed.load());
  const std::string out = stop_and_output();
  EXPECT_EQ(count_of(out, "error: 0x"), 1u) << out;
  EXPECT_NE(out.find("socket error"), std::string::npos);
  EXPECT_EQ(count_of(out, "info: network stopped\n"), 1u);
}

TEST_F(NetClient, SilentPeerNeverConnectsAndStopStillJoins) {
  peer_process peer({"--mode", "silent"});
  connect_to(peer.url());
  ASSERT_FALSE(peer.wait_for("OPEN").empty());
  std::this_thread::sleep_for(200ms);  // the window is the point: twice the connection window, and no connection
  EXPECT_FALSE(net_connected.load());
  EXPECT_TRUE(net_running.load());
  EXPECT_EQ(count_of(stop_and_output(), "info: network stopped\n"), 1u);
}

TEST_F(NetClient, RefusedUpgradeIsAnError) {
  peer_process peer({"--mode", "http400"});
  connect_to(peer.url());
  ASSERT_TRUE(eventually([] { return !net_running.load(); }));
  EXPECT_FALSE(net_connected.load());
  const std::string out = stop_and_output();
  EXPECT_NE(out.find("error: 0x"), std::string::npos) << out;
}

TEST_F(NetClient, ServerCloseFrameOrFinEndsTheRunWithoutAnError) {
  for (const char *how : {"--close-after-ms", "--drop-after-ms"}) {
    peer_process peer({how, "100"});
    connect_to(peer.url());
    ASSERT_TRUE(eventually([] { return net_connected.load(); })) << how;
    ASSERT_TRUE(eventually([] { return !net_running.load(); })) << how;
    EXPECT_TRUE(net_connected.load()) << "a close leaves the flag as it was";
    EXPECT_FALSE(net_failed.load()) << how;
    const std::string out = stop_and_output();
    EXPECT_EQ(out.find("error:"), std::string::npos) << how << out;
    EXPECT_EQ(count_of(out, "info: network stopped\n"), 1u);
  }
}

TEST_F(NetClient, TextAndPingFromTheServerChangeNothing) {
  peer_process peer({"--text-and-ping"});
  connect_to(peer.url());
  EXPECT_FALSE(peer.wait_for("PONG").empty()) << "mongoose answers the ping";
  std::this_thread::sleep_for(50ms);  // the window is the point: ten cycles after it, the run is as it was
  EXPECT_TRUE(net_connected.load());
  EXPECT_TRUE(net_running.load());
  input_event_queue.push(numbered(7));
  EXPECT_FALSE(peer.wait_for("BIN ").empty());
}

TEST_F(NetClient, StartTwiceMakesOneThreadStopTwiceAndConcurrentlyJoinsOnce) {
  peer_process peer({});
  connect_to(peer.url());
  const std::thread::id first = net_thread.get_id();
  EXPECT_TRUE(net_start());
  EXPECT_EQ(net_thread.get_id(), first);
  ASSERT_TRUE(eventually([] { return net_connected.load(); }));
  std::thread other([] { net_stop(); });
  net_stop();
  EXPECT_FALSE(net_thread.joinable());
  other.join();
  EXPECT_FALSE(net_connected.load());
  EXPECT_EQ(count_of(stop_and_output(), "info: network stopped\n"), 1u);
}

TEST_F(NetClient, AddressThatIsNotAWebSocketUrlIsNeverDialled) {
  host = "localhost:16899";
  client_config.host = host.c_str();
  ASSERT_TRUE(net_start());
  ASSERT_TRUE(eventually([] { return !net_running.load(); }));
  const std::string out = stop_and_output();
  EXPECT_NE(out.find("error: The address \"localhost:16899\" is not a WebSocket URL"), std::string::npos)
      << out;
}

TEST_F(NetClient, HostNameResolvesThroughTheSystemResolver) {
  char name[256] = "";
  gethostname(name, sizeof(name));
  std::ifstream hosts("/etc/hosts");
  const std::string table((std::istreambuf_iterator<char>(hosts)), std::istreambuf_iterator<char>());
  if (table.find(std::string(" ") + name) == std::string::npos &&
      table.find(std::string("\t") + name) == std::string::npos)
    GTEST_SKIP() << "this machine's name is not in /etc/hosts";
  peer_process peer({});
  connect_to(peer.url("ws", name));
  EXPECT_TRUE(eventually([] { return net_connected.load(); }));
}

// wss:// with certificates made for the test by a CA of its own.
class NetClientTls : public NetClient {
 protected:
  static void SetUpTestSuite() {
    dir = testing::TempDir() + "cv_tls_" + std::to_string(getpid());
    const std::string script =
        "set -e; mkdir -p " + dir + "; cd " + dir +
        "; for ca in ca other; do openssl req -x509 -newkey rsa:2048 -nodes -keyout $ca.key -out $ca.pem"
        " -days 2 -subj /CN=cv-test-$ca >/dev/null 2>&1; done"
        "; openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost "
        ">/dev/null 2>&1"
        "; printf 'subjectAltName=DNS:localhost\\n' > ext"
        "; openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem -days 2"
        " -extfile ext >/dev/null 2>&1";
    ASSERT_EQ(std::system(script.c_str()), 0);
  }
  void TearDown() override {
    NetClient::TearDown();
    unsetenv("SSL_CERT_FILE");
  }
  void trust(const char *ca) { setenv("SSL_CERT_FILE", (dir + "/" + ca + ".pem").c_str(), 1); }
  peer_process tls_peer() {
    return peer_process({"--tls-cert", dir + "/server.pem", "--tls-key", dir + "/server.key"});
  }
  static inline std::string dir;
};

TEST_F(NetClientTls, TrustedCertificateConnectsAndCarriesBatches) {
  trust("ca");
  peer_process peer = tls_peer();
  connect_to(peer.url("wss", "localhost"));
  ASSERT_TRUE(eventually([] { return net_connected.load(); }));
  input_event_queue.push(numbered(1));
  EXPECT_FALSE(peer.wait_for("BIN ").empty());
}

TEST_F(NetClientTls, UntrustedCertificateWrongNameOrNoTlsIsRefusedWithItsReason) {
  struct refusal {
    const char *ca, *host_name;
    bool tls_peer;
    const char *reason;
  };
  const refusal cases[] = {
      {"other", "localhost", true, "the TLS handshake failed: the server's certificate is not trusted ("},
      {"ca", "127.0.0.1", true, "the TLS handshake failed: the server's certificate is for another name\n"},
      {"ca", "localhost", false,
       "the TLS handshake failed: no TLS answered on that port (is it a ws:// server?)\n"},
  };
  for (const refusal &c : cases) {
    trust(c.ca);
    peer_process peer = c.tls_peer ? tls_peer() : peer_process({});
    connect_to(peer.url("wss", c.host_name));
    ASSERT_TRUE(eventually([] { return !net_running.load(); })) << c.reason;
    EXPECT_FALSE(net_connected.load());
    const std::string out = stop_and_output();
    EXPECT_NE(out.find("error: 0x"), std::string::npos) << out;
    EXPECT_NE(out.find(c.reason), std::string::npos) << out;
    EXPECT_TRUE(peer.wait_for("BIN ", 100ms).empty()) << "nothing was sent";
  }
}

}  // namespace
