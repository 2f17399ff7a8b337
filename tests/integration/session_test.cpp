// The run's connection driven with no network thread: the test's own loop
// polls a manager that holds both the session's connection and a mongoose
// WebSocket server, and asks the session how long it may wait and to pump,
// as the network thread does.
#include "net/session.h"

#include <gtest/gtest.h>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "capture/event_queue.h"
#include "control/settings.h"
#include "net/net_client.h"
#include "wire/batch_reader.h"

namespace {

struct server_side {
  std::vector<std::string> messages;  // binary messages, as they came
  mg_connection *peer = nullptr;
};

void serve(mg_connection *c, int event, void *data) {
  auto *server = static_cast<server_side *>(c->fn_data);
  if (event == MG_EV_HTTP_MSG) {
    mg_ws_upgrade(c, static_cast<mg_http_message *>(data), nullptr);
    server->peer = c;
  } else if (event == MG_EV_WS_MSG) {
    const mg_ws_message *message = static_cast<mg_ws_message *>(data);
    server->messages.emplace_back(message->data.buf, message->data.len);
  }
}

class Session : public testing::Test {
 protected:
  void SetUp() override {
    client_config = {};
    std::memcpy(client_config.name, "session", 7);
    client_config.keyboard = 1;
    input_event_queue.drain([](const input_record &) {});
    net_running.store(true);
    net_connected.store(false);
    net_failed.store(false);
    testing::internal::CaptureStdout();
    mg_mgr_init(&manager);
    listening = mg_http_listen(&manager, "http://127.0.0.1:0", serve, &server);
    ASSERT_NE(listening, nullptr);
    url = "ws://127.0.0.1:" + std::to_string(mg_ntohs(listening->loc.port)) + "/";
  }
  void TearDown() override {
    mg_mgr_free(&manager);
    net_running.store(false);
    net_connected.store(false);
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(out.c_str(), stderr);
  }
  // The network thread's loop, until done() or the run is over (for 10 s
  // at most, each poll no longer than the session asks, 50 ms at most).
  template <class Done>
  bool run_until(Done done) {
    for (const uint64_t until = mg_millis() + 10000; mg_millis() < until && !done();) {
      const int wait = session.wait_ms();
      mg_mgr_poll(&manager, wait < 0 || wait > 50 ? 50 : wait);
      if (!net_running.load() || !session.pump(mg_millis())) return done();
    }
    return done();
  }
  mg_mgr manager{};
  mg_connection *listening = nullptr;
  server_side server;
  net_session session;
  std::string url;
};

TEST_F(Session, ConnectsSendsWhatIsQueuedAndWaitsForInputOnceQuiet) {
  ASSERT_TRUE(session.start(manager, url.c_str(), net_running));
  EXPECT_EQ(session.wait_ms(), static_cast<int>(net_cycle_ms)) << "while connecting, a cycle";
  ASSERT_TRUE(run_until([] { return net_connected.load(); }));
  input_record pressed{};
  write_field(pressed, input_field::type, input_key_pressed);
  write_field(pressed, input_field::keycode, 0x1E);
  input_event_queue.push(pressed);
  ASSERT_TRUE(run_until([&] { return !server.messages.empty(); }));
  batch_contents contents;
  ASSERT_EQ(event_batch_read(reinterpret_cast<const unsigned char *>(server.messages[0].data()),
                             server.messages[0].size(), contents),
            nullptr);
  EXPECT_EQ(contents.name, "session");
  ASSERT_EQ(contents.entries.size(), 1u);
  EXPECT_EQ(std::memcmp(contents.entries[0].record, pressed.bytes, sizeof(pressed.bytes)), 0);
  // A cycle after the hand-over finds nothing: then it waits for input, not the clock.
  ASSERT_TRUE(run_until([&] { return session.wait_ms() == -1; }));
  EXPECT_EQ(server.messages.size(), 1u);
  event_queues_idle.store(false);
}

TEST_F(Session, BytesThePeerHasNotTakenAreLookedAtOnceACycleNeverInALoop) {
  ASSERT_TRUE(session.start(manager, url.c_str(), net_running));
  ASSERT_TRUE(run_until([] { return net_connected.load(); }));
  ASSERT_NE(server.peer, nullptr);
  // The server takes nothing more, with a small window: what follows stays in the client's socket.
  int small = 4096;
  setsockopt(static_cast<int>(reinterpret_cast<intptr_t>(server.peer->fd)), SOL_SOCKET, SO_RCVBUF, &small,
             sizeof(small));
  server.peer->is_full = 1;
  input_record moved{};
  write_field(moved, input_field::type, input_mouse_moved);
  for (int i = 0; i < 2000; ++i) {  // 50 kB: more than the server's window, all of it taken by the client at once
    write_field(moved, input_field::x, static_cast<int16_t>(i));
    input_event_queue.push(moved);
  }
  // Until the client's socket holds bytes the server has not taken (its own connection, not the server's).
  const auto unsent = [&] {
    for (mg_connection *c = manager.conns; c; c = c->next)
      if (c != listening && c != server.peer && !c->is_listening) {
        int bytes = 0;
        return ioctl(static_cast<int>(reinterpret_cast<intptr_t>(c->fd)), SIOCOUTQ, &bytes) == 0 ? bytes : 0;
      }
    return 0;
  };
  ASSERT_TRUE(run_until([&] { return unsent() > 0 && !input_event_queue.drain([](const input_record &) {}); }));
  // Nothing handed over for more than a cycle: a cycle runs, hands nothing over, and the next is a cycle
  // away.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * net_cycle_ms));
  mg_mgr_poll(&manager, 0);
  ASSERT_TRUE(session.pump(mg_millis()));
  EXPECT_GT(session.wait_ms(), 0)
      << "a thread that polls without waiting while the peer holds bytes unacknowledged";
  server.peer->is_full = 0;
}

TEST_F(Session, TheServersCloseEndsTheRunInOrder) {
  ASSERT_TRUE(session.start(manager, url.c_str(), net_running));
  ASSERT_TRUE(run_until([] { return net_connected.load(); }));
  ASSERT_NE(server.peer, nullptr);
  mg_ws_send(server.peer, "", 0, WEBSOCKET_OP_CLOSE);
  server.peer->is_draining = 1;
  EXPECT_TRUE(run_until([] { return !net_running.load(); }));
  EXPECT_FALSE(net_failed.load()) << "an orderly end is no failure";
}

TEST_F(Session, NothingListeningIsAFailureOfItsOwnWords) {
  mg_connection *spare = mg_http_listen(&manager, "http://127.0.0.1:0", serve, &server);
  const std::string gone = "ws://127.0.0.1:" + std::to_string(mg_ntohs(spare->loc.port)) + "/";
  spare->is_closing = 1;
  mg_mgr_poll(&manager, 0);
  ASSERT_TRUE(session.start(manager, gone.c_str(), net_running));
  EXPECT_TRUE(run_until([] { return !net_running.load(); }));
  EXPECT_TRUE(net_failed.load());
  EXPECT_FALSE(net_connected.load());
  EXPECT_NE(net_connector::failure_words(net_connect_window_ms).find("nothing listens on 127.0.0.1:"),
            std::string::npos);
}

}  // namespace
