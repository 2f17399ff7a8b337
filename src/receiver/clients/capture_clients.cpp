#include "receiver/clients/capture_clients.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/monotonic_clock.h"
#include "receiver/admission/frame_limits.h"
#include "receiver/admission/peer_name.h"
#include "wire/batch_reader.h"

namespace {

std::vector<batch_sink *> sinks;  // in order
uint64_t now_us() { return monotonic_ns() / 1000u; }
batch_from from_of(mg_connection *c) { return {c->mgr, c->id, peer_name(c)}; }

// What one client has sent, kept in the connection's own data area (whose
// last size_t mongoose's HTTP layer keeps for itself).
struct connection_traffic {
  uint64_t messages;
  uint64_t payload_bytes;
  uint64_t frame_bytes;  // payload and WebSocket frame headers
};
static_assert(sizeof(connection_traffic) <= MG_DATA_SIZE - sizeof(size_t));

connection_traffic &traffic_of(mg_connection *c) { return *reinterpret_cast<connection_traffic *>(c->data); }

// A client's frames carry a 4-byte mask after the 2, 4 or 10 header bytes.
uint64_t client_frame_header_size(size_t payload) {
  return (payload < 126 ? 2 : payload < 65536 ? 4 : 10) + 4;
}

// Drops a client that holds more than its share, with a line saying why.
void bound_client(mg_connection *c, uint64_t now) {
  if (c->send.len > capture_unread_limit) {
    std::fprintf(stderr, "error: dropped the client from %s: it left %zu bytes unread\n",
                 peer_name(c).c_str(), c->send.len);
    c->is_closing = 1;
    return;
  }
  frame_limits_check(c, now);
}

void take_message(mg_connection *c, const mg_ws_message &message) {
  const uint64_t received = now_us();
  frame_limits_whole(c);
  connection_traffic &traffic = traffic_of(c);
  traffic.messages++;
  traffic.payload_bytes += message.data.len;
  traffic.frame_bytes += message.data.len + client_frame_header_size(message.data.len);
  if ((message.flags & 0x0f) == WEBSOCKET_OP_TEXT) {
    for (batch_sink *sink : sinks) sink->text(from_of(c), message.data, received);
    return;
  }
  batch_contents contents;
  const char *problem =
      event_batch_read(reinterpret_cast<const unsigned char *>(message.data.buf), message.data.len, contents);
  if (problem) {
    char line[160];
    std::snprintf(line, sizeof(line), "malformed message of %zu bytes skipped: %s", message.data.len,
                  problem);
    std::fprintf(stderr, "error: %s\n", line);
    for (batch_sink *sink : sinks) sink->malformed(from_of(c), line);
    return;
  }
  const batch_from from = from_of(c);
  for (batch_sink *sink : sinks)
    if (const char *why = sink->take(from, contents, received)) {
      std::fprintf(stderr, "error: dropped the client from %s: %s\n", peer_name(c).c_str(), why);
      c->is_closing = 1;
      return;
    }
}

void handle_client(mg_connection *c, int ev, void *ev_data) {
  switch (ev) {
    case MG_EV_POLL:
      if (!c->is_closing) bound_client(c, *static_cast<const uint64_t *>(ev_data));
      break;
    case MG_EV_WS_MSG: take_message(c, *static_cast<const mg_ws_message *>(ev_data)); break;
    case MG_EV_WS_CTL:
      frame_limits_whole(c);
      bound_client(c, mg_millis());  // pongs pile up here, between polls
      break;
    case MG_EV_ERROR: frame_limits_say_error(c, static_cast<const char *>(ev_data)); break;
    case MG_EV_CLOSE: {
      frame_limits_forget(c);
      for (batch_sink *sink : sinks) sink->closed(from_of(c), now_us());
      const connection_traffic &traffic = traffic_of(c);
      std::fprintf(stderr,
                   "info: client disconnected after %" PRIu64 " messages, %" PRIu64 " payload bytes, %" PRIu64
                   " bytes in frames\n",
                   traffic.messages, traffic.payload_bytes, traffic.frame_bytes);
      break;
    }
    default: break;
  }
}

}  // namespace

void capture_clients_send_to(std::vector<batch_sink *> to) { sinks = std::move(to); }

void capture_client_open(mg_connection *c) {
  std::fprintf(stderr, "info: client connected from %s\n", peer_name(c).c_str());
  c->fn = handle_client;
}
