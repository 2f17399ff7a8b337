#include "net/session.h"

#include <algorithm>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/console.h"
#include "base/monotonic_clock.h"
#include "base/socket_errors.h"
#include "capture/event_queue.h"
#include "capture/input_hook.h"
#include "net/event_batch.h"
#include "net/net_client.h"
#include "net/net_failure.h"
#include "net/net_limits.h"
#include "net/tcp_socket.h"
#include "net/ws_handshake.h"

namespace {

// Ends the run: the network loop stops, and the keyboard/mouse hook with it.
void end_run() {
  net_running.exchange(false);
  input_hook_stop();
}

}  // namespace

void net_event_handler(mg_connection *connection, int event, void *event_data) {
  static_cast<net_session *>(connection->fn_data)->handle(connection, event, event_data);
}

bool net_session::start(mg_mgr &manager, const char *url, const std::atomic<bool> &running) {
  manager_ = &manager;
  if (!connect_.prepare(url, running)) {
    end_run();
    return false;
  }
  return connect_.dial(manager, 0, net_event_handler, this) != nullptr;
}

// Ends the run; one whose server ended the connection unanswered first asks
// it, on a connection of its own, what it speaks (connector.h): the run ends
// once it has said.
void net_session::finish_run() {
  if (!net_connected.load() && connect_.probe(*manager_)) {
    probing_ = true;
    return;
  }
  end_run();
}

// Ends the run as a failure, with the connection's error line: one line per
// run, however many failures mongoose goes on reporting before it closes.
void net_session::fail_run(mg_connection *connection, const char *reason) {
  if (!net_failed.exchange(true)) console_line(level_error, "%p %s\n", connection->fd, reason);
  connection->is_closing = 1;
  finish_run();
}

// Closes the connection now, resetting it: what waits unsent is never
// delivered late.
void net_session::reset_now(mg_connection *connection) {
  tcp_discard_unsent(connection->fd);
  connection->is_closing = 1;
  mg_mgr_poll(manager_, 0);
}

// Ends the run for a server that does not read, with the reason.
bool net_session::give_up(mg_connection *connection, const char *reason) {
  fail_run(connection, reason);
  reset_now(connection);
  return false;
}

void net_session::send_batch(mg_connection *connection, uint64_t now) {
  const size_t before = connection->send.len;
  mg_ws_send(connection, buffer_.data(), buffer_.size(), WEBSOCKET_OP_BINARY);
  backlog_.sent(connection->send.len - before, now);
  handed_over_us_ = monotonic_ns() / 1000u;
  quiet_ = false;
  if (void (*observe)(uint64_t, size_t) = net_handover_observer.load())
    observe(handed_over_us_, buffer_.size());
}

// A server that has stopped reading keeps its window shut: TCP would end
// the connection long before the server is given up. The limit stays raised
// for the rest of the connection: a server that was slow once may shut its
// window again at any time, right after a catch-up or once all it was sent
// is acknowledged too (a slow reader's window opens only once a whole
// segment of its buffer is free), and such a spell is not always seen in
// time to raise the limit again.
void net_session::be_patient(mg_connection *connection) {
  if (!patient_) tcp_set_user_timeout(connection->fd, net_limit.server_silence_ms + net_limit.tcp_user_timeout_ms);
  patient_ = true;
}

// One cycle's output, as the flow rules say: the batch of what was queued,
// or, while the server does not keep up, nothing until it has caught up and
// then the latest state. false once the run ended.
bool net_session::cycle(mg_connection *connection, uint64_t now) {
  quiet_ = true;  // until a batch is handed over
  cycled_us_ = monotonic_ns() / 1000u;
  backlog_.measure(connection->send.len + tcp_unsent_bytes(connection->fd), now);
  const size_t unsent = backlog_.unsent();
  const uint64_t age = backlog_.oldest_age(now);
  const flow_step step =
      flow_.next({unsent, age, backlog_.silent_for(now), connection->send.len, now}, queued_batch_bytes);
  char reason[160];
  switch (step.give_up) {
    case flow_cause::silent:
      std::snprintf(reason, sizeof(reason),
                    "the server has taken nothing for %" PRIu64 " s: %zu bytes wait unsent",
                    backlog_.silent_for(now) / 1000, unsent);
      return give_up(connection, reason);
    case flow_cause::pings:
      std::snprintf(reason, sizeof(reason),
                    "the server sends pings faster than it reads the answers: %zu bytes wait unsent",
                    static_cast<size_t>(connection->send.len));
      return give_up(connection, reason);
    default: break;
  }
  if (step.started != flow_cause::none) be_patient(connection);
  if (step.started == flow_cause::behind)
    console_line(level_info,
                 "the server is not keeping up: %" PRIu64 " bytes wait unsent, the oldest for %" PRIu64
                 " ms; input is held back and its latest state will be sent\n",
                 static_cast<uint64_t>(unsent), age);
  if (step.started == flow_cause::burst)
    console_line(level_info,
                 "a burst of input: %" PRIu64
                 " bytes came in one cycle, more than one batch carries; it is held back and its latest "
                 "state will be sent\n",
                 static_cast<uint64_t>(queued_batch_bytes()));
  if (step.hold) hold_queued_events(told_);
  if (step.catch_up) {
    const uint64_t held = told_.held();
    const bool differs = build_catch_up_batch(buffer_, told_);
    if (differs) send_batch(connection, now);
    console_line(level_info,
                 "the server keeps up again: after %" PRIu64 " ms, %" PRIu64
                 " records held back were sent as %" PRIu64 " bytes of their latest state\n",
                 now - flow_.holding_since_ms(), held, differs ? buffer_.size() : uint64_t{0});
  }
  if (step.send && build_event_batch(buffer_, told_)) send_batch(connection, now);
  return true;
}

bool net_session::pump(uint64_t now_ms) {
  if (probing_) {
    if (!connect_.probe_finished()) return true;
    end_run();
    return false;
  }
  if (connect_.next_due(now_ms)) return connect_.dial_next(*manager_, net_event_handler, this) != nullptr;
  mg_connection *connection = connect_.connection();
  if (close_at_once_) {  // the server closed while output waited: an orderly end
    reset_now(connection);
    return false;
  }
  if (!net_connected.load() || connection->is_draining || connection->is_closing) return true;
  // A poll that returned early (the socket, a wake-up) sends nothing
  // within a cycle of the last hand-over: one batch per cycle at most.
  if (monotonic_ns() / 1000u - handed_over_us_ < net_cycle_us) return true;
  return cycle(connection, now_ms);
}

int net_session::wait_ms() {
  if (!net_connected.load()) return net_cycle_ms;
  if (!quiet_ || flow_.holding() || backlog_.unsent() > 0) {
    // To the next whole millisecond at or past the cycle's end: never early.
    // A cycle that handed nothing over is a cycle too: bytes the peer has
    // yet to acknowledge (a delayed ACK holds them up to 40 ms) are looked
    // at once a cycle, never in a loop that does not wait.
    const uint64_t due_us = std::max(handed_over_us_, cycled_us_) + net_cycle_us,
                   now_us = monotonic_ns() / 1000u;
    return due_us > now_us ? static_cast<int>((due_us - now_us + 999) / 1000) : 0;
  }
  // Said before the queues are looked at: a record pushed after this look
  // finds the flag set and wakes the thread.
  event_queues_idle.store(true);
  if (queued_batch_bytes() > batch_name_size) {
    event_queues_idle.store(false);
    return 0;
  }
  return -1;
}

// What a failure before the upgrade's answer says of the server's end: a
// socket error's kind; a TLS handshake that got no certificate, or a reset
// after TCP was up, is left for the probe to tell (connector.h).
connect_cause net_session::cause_of(mg_connection *connection, const char *message, int code) {
  if (std::strcmp(message, "ws handshake error") == 0) connect_.answered();
  if (code != 0) {
    switch (socket_error_kind_of(code)) {
      case socket_error_refused: return connect_cause::refused;
      case socket_error_unreachable: return connect_cause::unreachable;
      default: return connect_.has_reached() ? connect_cause::none : connect_cause::said;
    }
  }
  if (connection->is_tls && connect_.has_reached() && !tls_server_sent_certificate(connection))
    return connect_cause::none;
  return connect_cause::said;
}

void net_session::on_error(mg_connection *connection, const char *message) {
  std::string reason = net_failure_words(connection, message, "server");
  int code = 0;
  if (reason == "socket error") {
    if (const char *cause = tcp_pending_error(connection->fd, &code)) reason = reason + ": " + cause;
  } else if (std::sscanf(message, "connect: %d", &code) == 1) {
    reason = std::string("cannot connect: ") + tcp_error_text(code);
  }
  if (connect_.give_way(connection, reason)) return;
  if (!net_connected.load()) connect_.failed(cause_of(connection, message, code));
  fail_run(connection, reason.c_str());
}

// Before mongoose reads or writes: a failure the socket holds is reported
// with its reason (mongoose would close the connection without one), and a
// server's FIN is told apart from a failure.
void net_session::check_socket(mg_connection *connection) {
  if (const char *error = tcp_pending_error(connection->fd)) {
    fail_run(connection, (std::string("socket error: ") + error).c_str());
    return;
  }
  if (!connection->is_readable) return;
  const char *error = nullptr;
  switch (tcp_peek(connection->fd, &error)) {
    case tcp_peek_closed: orderly_end_ = true; break;
    case tcp_peek_failed: fail_run(connection, (std::string("socket error: ") + error).c_str()); break;
    case tcp_peek_data: break;
  }
}

void net_session::handle(mg_connection *connection, int event, void *event_data) {
  switch (event) {
    case MG_EV_CONNECT:
      tcp_watch_liveness(connection->fd);
      tcp_limit_send_buffer(connection->fd);
      connect_.reached(connection);
      break;
    case MG_EV_TLS_HS: connect_.tls_done(); break;
    case MG_EV_WS_OPEN:
      connect_.answered();
      if (const char *problem =
              ws_handshake_check(*static_cast<mg_http_message *>(event_data), connect_.key()))
        fail_run(connection, problem);
      else {
        backlog_.reset(mg_millis());
        net_connected.exchange(true);
      }
      break;
    case MG_EV_POLL:
      if ((connection->is_readable || connection->is_writable) && net_connected.load() &&
          !connection->is_closing)
        check_socket(connection);
      break;
    case MG_EV_WS_CTL:
      if ((static_cast<mg_ws_message *>(event_data)->flags & 0x0f) == WEBSOCKET_OP_CLOSE) {
        orderly_end_ = true;
        // mongoose would answer it after what waits, which may never leave.
        close_at_once_ = backlog_.unsent() > 0;
      }
      break;
    case MG_EV_ERROR: on_error(connection, static_cast<const char *>(event_data)); break;
    case MG_EV_CLOSE:
      // A connection that was up and ends with neither a close frame, a FIN
      // nor an error already reported was lost all the same.
      if (net_connected.load() && !orderly_end_ && !net_failed.load())
        fail_run(connection, "the connection to the server was lost");
      finish_run();
      break;
    default: break;
  }
}
