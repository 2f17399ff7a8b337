// cv_receiver: a WebSocket server that accepts cv_client connections and
// prints every event it receives, one line each, readable or as JSON. It is
// what a user runs to check a client before the streaming host is set up,
// and the server the tests and benchmarks use.
#include <mongoose.h>
#include <signal.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include "capture/records.h"
#include "control/option_parser.h"
#include "key_names.h"
#include "monotonic_clock.h"
#include "net/event_batch.h"
#include "net/event_batch_reader.h"

namespace {

std::atomic<bool> receiver_running{true};
int32_t json_output = 0;

// Appends text to out as a JSON string body.
void json_escape(std::string &out, std::string_view text) {
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\u%04x", c);
      out += hex;
    } else {
      out += c;
    }
  }
}

const char *input_kind(uint16_t type) {
  switch (type) {
    case 3: return "key_typed";
    case 4: return "key_pressed";
    case 5: return "key_released";
    case 6: return "mouse_clicked";
    case 7: return "mouse_pressed";
    case 9: return "mouse_released";
    case 11: return "mouse_moved";
    case 13: return "mouse_dragged";
    case 15: return "mouse_wheel";
    default: return "unknown_input";
  }
}

const char *gamepad_kind(uint32_t type) {
  switch (type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: return "gamepad_axis";
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: return "gamepad_button_down";
    case SDL_EVENT_GAMEPAD_BUTTON_UP: return "gamepad_button_up";
    case SDL_EVENT_GAMEPAD_ADDED: return "gamepad_added";
    case SDL_EVENT_GAMEPAD_REMOVED: return "gamepad_removed";
    default: return "unknown_gamepad";
  }
}

// One event as "key": value pairs (JSON) or words (readable).
std::string describe_input(const unsigned char *r, bool json) {
  const uint16_t type = record_field<uint16_t>(r, 12);
  const uint64_t time = record_field<uint64_t>(r, 0);
  const uint32_t mask = record_field<uint32_t>(r, 8);
  char text[256];
  if (type >= 3 && type <= 5) {
    const uint16_t code = record_field<uint16_t>(r, 14);
    const char *name = key_name(code);
    if (json)
      std::snprintf(text, sizeof(text),
                    "\"keycode\":%u,\"key\":\"%s\",\"rawcode\":%u,\"keychar\":%u,\"mask\":%" PRIu32
                    ",\"time\":%" PRIu64,
                    code, name ? name : "UNDEFINED", record_field<uint16_t>(r, 16),
                    record_field<uint16_t>(r, 18), mask, time);
    else
      std::snprintf(text, sizeof(text),
                    "key %s (0x%02X) raw 0x%04X char 0x%04X mask 0x%04" PRIX32 " time %" PRIu64,
                    name ? name : "UNDEFINED", code, record_field<uint16_t>(r, 16),
                    record_field<uint16_t>(r, 18), mask, time);
  } else if (type == 15) {
    std::snprintf(text, sizeof(text),
                  json ? "\"x\":%d,\"y\":%d,\"rotation\":%d,\"delta\":%u,\"scroll\":%u,\"direction\":%u,"
                         "\"mask\":%" PRIu32 ",\"time\":%" PRIu64
                       : "x %d y %d rotation %d delta %u scroll %u direction %u mask 0x%04" PRIX32
                         " time %" PRIu64,
                  record_field<int16_t>(r, 14), record_field<int16_t>(r, 16), record_field<int16_t>(r, 18),
                  record_field<uint16_t>(r, 20), r[22], r[23], mask, time);
  } else {
    std::snprintf(text, sizeof(text),
                  json ? "\"button\":%u,\"clicks\":%u,\"x\":%d,\"y\":%d,\"mask\":%" PRIu32
                         ",\"time\":%" PRIu64
                       : "button %u clicks %u x %d y %d mask 0x%04" PRIX32 " time %" PRIu64,
                  record_field<uint16_t>(r, 14), record_field<uint16_t>(r, 16), record_field<int16_t>(r, 18),
                  record_field<int16_t>(r, 20), mask, time);
  }
  return text;
}

std::string describe_gamepad(const batch_entry &entry, bool json) {
  const unsigned char *r = entry.record;
  const uint32_t type = record_field<uint32_t>(r, 0);
  const uint32_t which = record_field<uint32_t>(r, 16);
  char text[160];
  switch (type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      std::snprintf(text, sizeof(text),
                    json ? "\"id\":%" PRIu32 ",\"axis\":%u,\"value\":%d" : "id %" PRIu32 " axis %u value %d",
                    which, r[20], record_field<int16_t>(r, 24));
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      std::snprintf(text, sizeof(text),
                    json ? "\"id\":%" PRIu32 ",\"button\":%u" : "id %" PRIu32 " button %u", which, r[20]);
      break;
    default: std::snprintf(text, sizeof(text), json ? "\"id\":%" PRIu32 : "id %" PRIu32, which); break;
  }
  std::string out = text;
  if (type == SDL_EVENT_GAMEPAD_ADDED) {
    if (json) {
      out += ",\"descriptor\":\"";
      json_escape(out, entry.descriptor);
      out += '"';
    } else {
      out += " \"";
      out += entry.descriptor;
      out += '"';
    }
  }
  return out;
}

void print_batch(const batch_contents &contents, uint64_t received_us) {
  for (const batch_entry &entry : contents.entries) {
    const bool input = entry.tag == batch_tag_input;
    const char *kind = input ? input_kind(record_field<uint16_t>(entry.record, 12))
                             : gamepad_kind(record_field<uint32_t>(entry.record, 0));
    const std::string details =
        input ? describe_input(entry.record, json_output) : describe_gamepad(entry, json_output);
    if (json_output) {
      std::string client;
      json_escape(client, contents.name);
      std::printf("{\"client\":\"%s\",\"event\":\"%s\",%s,\"received_us\":%" PRIu64 "}\n", client.c_str(),
                  kind, details.c_str(), received_us);
    } else {
      std::printf("%.*s: %s %s\n", static_cast<int>(contents.name.size()), contents.name.data(), kind,
                  details.c_str());
    }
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

// A client's frames carry a 4-byte mask after the 2, 4 or 10 header bytes.
uint64_t client_frame_header_size(size_t payload) {
  return (payload < 126 ? 2 : payload < 65536 ? 4 : 10) + 4;
}

// Another sender's text message, shown as it came.
void print_text(mg_str text, uint64_t received_us) {
  std::string body;
  json_escape(body, std::string_view(text.buf, text.len));
  if (json_output)
    std::printf("{\"event\":\"text\",\"text\":\"%s\",\"received_us\":%" PRIu64 "}\n", body.c_str(),
                received_us);
  else
    std::printf("text %s\n", body.c_str());
  std::fflush(stdout);
}

void handle_event(mg_connection *c, int ev, void *ev_data) {
  if (ev == MG_EV_HTTP_MSG) {
    mg_ws_upgrade(c, static_cast<mg_http_message *>(ev_data), nullptr);
  } else if (ev == MG_EV_WS_OPEN) {
    char peer[64];
    mg_snprintf(peer, sizeof(peer), "%M", mg_print_ip_port, &c->rem);
    std::fprintf(stderr, "info: client connected from %s\n", peer);
  } else if (ev == MG_EV_WS_MSG) {
    const auto *message = static_cast<mg_ws_message *>(ev_data);
    const uint64_t received = monotonic_ns() / 1000u;
    connection_traffic &traffic = *reinterpret_cast<connection_traffic *>(c->data);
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
    if (problem)
      std::fprintf(stderr, "error: malformed message of %zu bytes skipped: %s\n", message->data.len, problem);
    else
      print_batch(contents, received);
  } else if (ev == MG_EV_CLOSE && c->is_websocket) {
    const connection_traffic &traffic = *reinterpret_cast<const connection_traffic *>(c->data);
    std::fprintf(stderr,
                 "info: client disconnected after %" PRIu64 " messages, %" PRIu64 " payload bytes, %" PRIu64
                 " bytes in frames\n",
                 traffic.messages, traffic.payload_bytes, traffic.frame_bytes);
  }
}

void log_to_stderr(char c, void *) { std::fputc(c, stderr); }

}  // namespace

int main(int argc, char **argv) {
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
  option_parser_describe(&parser, "\nPrints the input events that cv_client clients send.", nullptr);
  option_parser_run(&parser, argc, const_cast<const char **>(argv));

  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGINT);
  sigaddset(&stop, SIGTERM);
  signal(SIGINT, [](int) { receiver_running.store(false); });
  signal(SIGTERM, [](int) { receiver_running.store(false); });

  mg_log_set_fn(log_to_stderr, nullptr);
  mg_log_set(MG_LL_ERROR);
  mg_mgr manager;
  mg_mgr_init(&manager);
  // mongoose serves WebSocket over its HTTP listener.
  std::string http_url = listen_url;
  if (http_url.rfind("ws://", 0) == 0) http_url.replace(0, 2, "http");
  if (!mg_http_listen(&manager, http_url.c_str(), handle_event, nullptr)) {
    std::fprintf(stderr, "error: cannot listen on %s\n", listen_url);
    return 1;
  }
  std::fprintf(stderr, "info: listening on %s\n", listen_url);
  while (receiver_running.load()) mg_mgr_poll(&manager, 50);
  mg_mgr_free(&manager);
  std::fprintf(stderr, "info: stopped\n");
  return 0;
}
