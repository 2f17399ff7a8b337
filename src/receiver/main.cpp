// cv_receiver: a WebSocket server that accepts cv_client connections and
// prints every event it receives, one line each, readable or as JSON. It is
// what a user runs to check a client before the streaming host is set up,
// and the server the tests and benchmarks use.
#include <mongoose.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_map>

#include "wire/records.h"
#include "control/option_parser.h"
#include "base/process_setup.h"
#include "receiver/event_text.h"
#include "base/monotonic_clock.h"
#include "wire/batch.h"
#include "wire/batch_reader.h"
#include "net/net_failure.h"
#include "net/ws_address.h"
#include "receiver/overlay_server.h"
#include "receiver/peer_name.h"
#include "base/text_escape.h"

namespace {

std::atomic<bool> receiver_running{true};
int32_t json_output = 0;

void print_batch(const batch_contents &contents, uint64_t received_us) {
  for (const batch_entry &entry : contents.entries) {
    const std::string line =
        json_output ? event_json(contents, entry, received_us) : event_words(contents, entry);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
}

// What one client has sent, kept in the connection's own data area (whose
// last size_t mongoose's HTTP layer keeps for itself).
struct connection_traffic {
  uint64_t messages;
  uint64_t payload_bytes;
  uint64_t frame_bytes;  // payload and WebSocket frame headers
};
static_assert(sizeof(connection_traffic) <= MG_DATA_SIZE - sizeof(size_t));

connection_traffic &traffic_of(mg_connection *c) { return *reinterpret_cast<connection_traffic *>(c->data); }

// A connection that has not become a WebSocket by then is closed: it holds a
// descriptor and is no client. Connections still in their handshake, by id,
// with the time they came.
constexpr uint64_t handshake_limit_ms = 5000;
std::unordered_map<unsigned long, uint64_t> handshaking;
// While connections cannot be accepted (no descriptor left), the listener is
// looked at again only this often, instead of in a busy loop.
constexpr int accept_retry_ms = 100;

// What the receiver holds for one client is bounded: a client that leaves
// this much of what it is sent (pongs, say) unread is dropped, and so is one
// whose frame has stopped coming, or has not come whole within the longer
// limit (mongoose keeps the part that came, up to its 3 MB receive limit).
// cv_client sends about 210 kB/s at most, each batch in one go.
constexpr size_t unread_limit = 1024 * 1024;
constexpr uint64_t stalled_frame_limit_ms = 5000;
constexpr uint64_t incomplete_limit_ms = 30000;
// WebSocket clients with part of a frame waiting, by id: since when no frame
// of theirs has come whole, and when the part last grew.
struct incomplete_frame {
  uint64_t since_ms, grew_ms;
  size_t held;
};
std::unordered_map<unsigned long, incomplete_frame> incomplete;

// Drops a client that holds more than its share, with a line saying why.
// (A page's stream is bounded by what waits for it: overlay_server.h.)
void bound_client(mg_connection *c, uint64_t now) {
  if (c->send.len > unread_limit && !overlay_is_viewer(c)) {
    std::fprintf(stderr, "error: dropped the client from %s: it left %zu bytes unread\n",
                 peer_name(c).c_str(), c->send.len);
    c->is_closing = 1;
    return;
  }
  if (c->recv.len == 0) {
    incomplete.erase(c->id);
    return;
  }
  incomplete_frame &frame = incomplete.try_emplace(c->id, incomplete_frame{now, now, 0}).first->second;
  if (c->recv.len != frame.held) {
    frame.held = c->recv.len;
    frame.grew_ms = now;
  }
  const char *why = now - frame.grew_ms > stalled_frame_limit_ms ? "stopped coming for"
                    : now - frame.since_ms > incomplete_limit_ms ? "not come whole within"
                                                                 : nullptr;
  if (!why) return;
  std::fprintf(stderr,
               "error: dropped the client from %s: its message has %s %" PRIu64 " s (%zu bytes held)\n",
               peer_name(c).c_str(), why,
               (why[0] == 's' ? stalled_frame_limit_ms : incomplete_limit_ms) / 1000, c->recv.len);
  c->is_closing = 1;
}

// Set by mongoose's log line for a failed accept: the only word it gives.
bool accept_failed = false;
int accept_errno = 0;
bool accept_paused = false;

// A client's frames carry a 4-byte mask after the 2, 4 or 10 header bytes.
uint64_t client_frame_header_size(size_t payload) {
  return (payload < 126 ? 2 : payload < 65536 ? 4 : 10) + 4;
}

// Another sender's text message, shown as it came.
void print_text(mg_str text, uint64_t received_us) {
  std::string body;
  if (json_output)
    escape_for_json(body, std::string_view(text.buf, text.len));
  else
    escape_for_terminal(body, std::string_view(text.buf, text.len));
  if (json_output)
    std::printf("{\"event\":\"text\",\"text\":\"%s\",\"received_us\":%" PRIu64 "}\n", body.c_str(),
                received_us);
  else
    std::printf("text %s\n", body.c_str());
  std::fflush(stdout);
}

// One HTTP request on the listener: a WebSocket upgrade (a capture client's,
// or a page's for /events), or a GET of the page.
void answer_request(mg_connection *c, const mg_http_message &request) {
  if (!mg_http_get_header(const_cast<mg_http_message *>(&request), "Upgrade")) {
    handshaking.erase(c->id);  // a page's request, answered and closed
    if (!overlay_serve(c, request)) {
      mg_http_reply(c, 404, "Connection: close\r\n", "Not found: the overlay page is at /\n");
      c->is_draining = 1;
    }
    return;
  }
  if (!overlay_origin_allowed(request)) {
    const mg_str *origin = mg_http_get_header(const_cast<mg_http_message *>(&request), "Origin");
    std::string shown;
    escape_for_terminal(shown, std::string_view(origin->buf, origin->len));
    std::fprintf(stderr, "error: refused a WebSocket from %s: it came from a page of %s, another site\n",
                 peer_name(c).c_str(), shown.c_str());
    mg_http_reply(c, 403, "Connection: close\r\n", "A page of another site may not connect here.\n");
    c->is_draining = 1;
    return;
  }
  mg_ws_upgrade(c, const_cast<mg_http_message *>(&request), nullptr);
}

void handle_event(mg_connection *c, int ev, void *ev_data) {
  if (ev == MG_EV_ACCEPT) {
    handshaking[c->id] = mg_millis();
    if (accept_paused) {
      accept_paused = false;
      std::fprintf(stderr, "info: accepting new connections again\n");
    }
  } else if (ev == MG_EV_POLL) {
    const uint64_t now = *static_cast<const uint64_t *>(ev_data);
    if (c->is_websocket && !c->is_closing) bound_client(c, now);
    overlay_feed(c);  // a page's stream; nothing for any other connection
    const auto found = handshaking.find(c->id);
    if (found == handshaking.end() || c->is_closing) return;
    if (c->is_websocket) {
      handshaking.erase(found);
    } else if (now - found->second > handshake_limit_ms) {
      std::fprintf(stderr,
                   "info: closed the connection from %s: no WebSocket handshake within %" PRIu64 " s\n",
                   peer_name(c).c_str(), handshake_limit_ms / 1000);
      c->is_closing = 1;
    }
  } else if (ev == MG_EV_ERROR) {
    std::string reason;
    escape_for_terminal(reason, net_failure_words(c, static_cast<const char *>(ev_data), "client"));
    std::fprintf(stderr, "error: connection from %s dropped: %s\n", peer_name(c).c_str(), reason.c_str());
  } else if (ev == MG_EV_HTTP_MSG) {
    answer_request(c, *static_cast<mg_http_message *>(ev_data));
  } else if (ev == MG_EV_WS_OPEN) {
    if (overlay_wants_events(*static_cast<mg_http_message *>(ev_data))) {
      std::fprintf(stderr, "info: overlay page connected from %s\n", peer_name(c).c_str());
      overlay_viewer_open(c);
    } else {
      std::fprintf(stderr, "info: client connected from %s\n", peer_name(c).c_str());
    }
  } else if (ev == MG_EV_WRITE && overlay_is_viewer(c)) {
    overlay_feed(c);
  } else if (ev == MG_EV_WS_MSG && overlay_is_viewer(c)) {
    incomplete.erase(c->id);  // what a page says is not looked at
  } else if (ev == MG_EV_WS_MSG) {
    const auto *message = static_cast<mg_ws_message *>(ev_data);
    const uint64_t received = monotonic_ns() / 1000u;
    incomplete.erase(c->id);  // a frame came whole
    connection_traffic &traffic = traffic_of(c);
    traffic.messages++;
    traffic.payload_bytes += message->data.len;
    traffic.frame_bytes += message->data.len + client_frame_header_size(message->data.len);
    if ((message->flags & 0x0f) == WEBSOCKET_OP_TEXT) {
      print_text(message->data, received);
      return;
    }
    batch_contents contents;
    const char *problem = event_batch_read(reinterpret_cast<const unsigned char *>(message->data.buf),
                                           message->data.len, contents);
    if (problem) {
      char line[160];
      std::snprintf(line, sizeof(line), "malformed message of %zu bytes skipped: %s", message->data.len,
                    problem);
      std::fprintf(stderr, "error: %s\n", line);
      overlay_error(c->mgr, line);
      return;
    }
    print_batch(contents, received);
    if (const char *why = overlay_batch(c, contents, received)) {
      std::fprintf(stderr, "error: dropped the client from %s: %s\n", peer_name(c).c_str(), why);
      c->is_closing = 1;
    }
  } else if (ev == MG_EV_CLOSE && !c->is_websocket) {
    handshaking.erase(c->id);
  } else if (ev == MG_EV_WS_CTL) {
    incomplete.erase(c->id);       // a frame came whole
    bound_client(c, mg_millis());  // pongs pile up here, between polls
  } else if (ev == MG_EV_CLOSE && overlay_is_viewer(c)) {
    incomplete.erase(c->id);
    overlay_closed(c, monotonic_ns() / 1000u);
    std::fprintf(stderr, "info: overlay page disconnected\n");
  } else if (ev == MG_EV_CLOSE) {
    incomplete.erase(c->id);
    overlay_closed(c, monotonic_ns() / 1000u);
    const connection_traffic &traffic = traffic_of(c);
    std::fprintf(stderr,
                 "info: client disconnected after %" PRIu64 " messages, %" PRIu64 " payload bytes, %" PRIu64
                 " bytes in frames\n",
                 traffic.messages, traffic.payload_bytes, traffic.frame_bytes);
  }
}

// mongoose's log, a line at a time. A failed accept is not printed each time
// it recurs: the main loop says it once and backs off.
void log_to_stderr(char c, void *) {
  static std::string line;
  if (c != '\n') {
    line += c;
    return;
  }
  if (line.find("accept failed") != std::string::npos) {
    accept_failed = true;
    const size_t at = line.find("errno ");
    accept_errno = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 6);
  } else {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
  line.clear();
}

}  // namespace

int main(int argc, char **argv) {
  process_setup(argc, argv);
  const char *listen_url = "ws://127.0.0.1:16899/";
  const option_spec table[] = {
      {kind_bool, 'h', "help", nullptr, "show this help message and exit", help_and_exit, 0, no_negation},
      {kind_text, 'l', "listen", &listen_url, "address to listen on (default ws://127.0.0.1:16899/)", nullptr,
       0, 0},
      {kind_bool, 'j', "json", &json_output, "print one JSON object per event", nullptr, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  const char *usage[] = {"cv_receiver [options]", nullptr};
  option_parser parser;
  option_parser_init(&parser, table, usage, 0);
  option_parser_describe(&parser, "\nPrints the input events that cv_client clients send.",
                         "\ncv_receiver " CV_VERSION ", of cv-client");
  option_parser_run(&parser, argc, const_cast<const char **>(argv));

  signal(SIGINT, [](int) { receiver_running.store(false); });
  signal(SIGTERM, [](int) { receiver_running.store(false); });

  mg_log_set_fn(log_to_stderr, nullptr);
  mg_log_set(MG_LL_ERROR);
  mg_mgr manager;
  mg_mgr_init(&manager);
  // mongoose serves WebSocket over its HTTP listener. It would also take
  // wss:// (serving it without TLS), udp:// and other schemes: only plain
  // WebSocket is served, so only ws:// is listened on.
  std::string http_url = listen_url;
  if (http_url.rfind("ws://", 0) != 0) {
    std::string shown;
    escape_for_terminal(shown, listen_url);
    std::fprintf(stderr,
                 "error: cannot listen on \"%s\": cv_receiver serves plain WebSocket only, on a ws:// "
                 "address such as ws://127.0.0.1:16899/ (no wss://, no other scheme)\n",
                 shown.c_str());
    return 1;
  }
  http_url.replace(0, 2, "http");
  if (!mg_http_listen(&manager, http_url.c_str(), handle_event, nullptr)) {
    std::fprintf(stderr, "error: cannot listen on %s\n", listen_url);
    return 1;
  }
  std::fprintf(stderr, "info: listening on %s; the overlay page is at http%s\n", listen_url, listen_url + 2);
  ws_address address;
  ws_address_parse(listen_url, address);
  overlay_setup(address.host, address.port);
  if (!overlay_listens_on_loopback())
    std::fprintf(stderr,
                 "warning: %s is not a loopback address: anyone who can reach this port can watch the "
                 "input on the overlay page\n",
                 address.host.c_str());
  while (receiver_running.load()) {
    accept_failed = false;
    mg_mgr_poll(&manager, 50);
    if (!accept_failed) continue;
    if (!accept_paused) {
      accept_paused = true;
      std::fprintf(stderr,
                   "error: cannot accept new connections (%s); trying again every %d ms until a connection "
                   "closes\n",
                   std::strerror(accept_errno), accept_retry_ms);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(accept_retry_ms));
  }
  mg_mgr_free(&manager);
  std::fprintf(stderr, "info: stopped\n");
  return 0;
}
