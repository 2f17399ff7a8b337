// cv_receiver: a WebSocket server that accepts cv_client connections and
// prints every event it receives, one line each, readable or as JSON, and
// serves the overlay page. It is what a user runs to check a client before
// the streaming host is set up, and the server the tests and benchmarks
// use. This file: the listeners and the loop; the command line is
// receiver_options.h, the roles listener.h, capture_clients.h and
// page_stream.h, the token token_setup.h, TLS tls_setup.h.
#include <mongoose.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "base/host_name.h"
#include "base/monotonic_clock.h"
#include "base/process_setup.h"
#include "base/text_escape.h"
#include "control/stop_signal.h"
#include "net/ws_address.h"
#include "receiver/admission/content_policy.h"
#include "receiver/admission/listener.h"
#include "receiver/admission/origin_policy.h"
#include "receiver/admission/peer_lines.h"
#include "receiver/admission/routes.h"
#include "receiver/clients/capture_clients.h"
#include "receiver/clients/event_printer.h"
#include "receiver/pages/overlay_files.h"
#include "receiver/pages/page_stream.h"
#include "receiver/recording/recorder.h"
#include "receiver/recording/recording_names.h"
#include "receiver/recording/recording_tools.h"
#include "receiver/recording/replay.h"
#include "receiver/setup/receiver_options.h"
#include "receiver/setup/tls_setup.h"
#include "receiver/setup/token_setup.h"

namespace {

std::atomic<bool> receiver_running{true};
// Set while the loop runs: a stop wakes it through mongoose's own pipe, so
// that it is seen at once, whatever the loop waits for.
std::atomic<mg_mgr *> woken_manager{nullptr};
std::atomic<unsigned long> woken_connection{0};

// On the stop signal's own thread (stop_signal.h), never in signal context.
void stop_receiver(int) {
  receiver_running.store(false);
  mg_mgr *manager = woken_manager.load();
  if (manager) mg_wakeup(manager, woken_connection.load(), "", 0);
}

bool verbose = false;

// What is played back, for /replay and the loop; and where /replay?file=
// finds a recording to play on a receiver that records.
replay player;
std::string records_dir;

// /replay: where the replay is; and, from the receiver's own page, its
// controls, or a recording of this receiver's to play from its start.
std::string replay_answer(mg_mgr *manager, std::string_view query, bool change) {
  if (!change) return player.loaded() ? player.state() : "";
  char file[160];
  const mg_str text = mg_str_n(query.data(), query.size());
  const int length = mg_http_get_var(&text, "file", file, sizeof(file));
  if (length > 0) {  // looked through on a thread first: the loop goes on meanwhile
    const std::string name(file, static_cast<size_t>(length));
    if (records_dir.empty() || !recording_name_valid(name) || player.loaded()) return "";
    return player.load_later(records_dir + "/" + name) ? player.state() : "";
  }
  if (!player.loaded()) return "";
  return player.control(manager, page_stream_sink(), query, monotonic_ns() / 1000u);
}

bool serving_replay = false;  // --replay or --record: /replay is answered

// /replay: a GET says where the replay is; a POST of the receiver's own
// page (the route's access) changes it: play, pause, seek, speed, a
// recording to play.
void answer_replay(mg_connection *c, const mg_http_message &request, const std::string &headers) {
  if (!serving_replay) {
    listener_reply(c, 404, "Nothing is played back: cv_receiver --replay FILE... plays recordings\n");
    return;
  }
  const bool change = mg_strcmp(request.method, mg_str("GET")) != 0;
  const std::string state =
      replay_answer(c->mgr, change ? std::string_view(request.query.buf, request.query.len) : "", change);
  if (state.empty()) {
    listener_reply(c, change ? 400 : 404,
                   change
                       ? "Not a control of the replay: action=play|pause|step|frame, speed=0.1-8, seek=ms, "
                         "file=NAME\n"
                       : "Nothing is played back now\n");
    return;
  }
  mg_http_reply(c, 200,
                (headers +
                 "Content-Type: application/json\r\nCache-Control: no-store\r\n"
                 "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: " +
                 content_policy_file + "\r\n")
                    .c_str(),
                "%s", state.c_str());
}

// The overlay page, the setup page and their files (and the user's own, and the skins' list).
void answer_file(mg_connection *c, const mg_http_message &request, const std::string &headers) {
  if (!overlay_serve(c, request, headers.c_str()))
    listener_reply(c, 404, "Not found: the overlay page is at /\n");
}

// A page's event stream, upgraded: ?parts= what it shows, ?reset=1 the totals cleared first,
// ?history= the seconds of its clients' recent presses it draws.
void open_page_stream(mg_connection *c, const mg_http_message &request, const std::string &) {
  char reset[8];
  if (mg_http_get_var(&request.query, "reset", reset, sizeof(reset)) > 0 && reset[0] == '1')
    page_stream_reset_totals();
  page_stream_open(c, page_parts_of(request), page_history_of(request));
}

void open_capture_client(mg_connection *c, const mg_http_message &, const std::string &) {
  capture_client_open(c);
}

// What the listeners serve, and who may reach it. Every request names the
// receiver as its host and beyond loopback carries the token; every
// WebSocket comes from no page or the receiver's own.
constexpr route receiver_routes[] = {
    {route_get_or_post, "/replay", access_changes, answer_replay},
    {route_get, "/setup", access_page | access_own_origin,
     answer_file},  // it shows the address and its token
    {route_get, "/setup.html", access_page | access_own_origin, answer_file},
    {route_get, "/", access_page, answer_file},
    {route_get, "/overlay", access_page, answer_file},
    {route_get, "/index.html", access_page, answer_file},
    {route_get, "*", 0, answer_file},  // the pages' files, the user's own, /skins/
    {route_upgrade, "/events", 0, open_page_stream},
    {route_upgrade, "*", 0, open_capture_client},
};

// --verify and --export: a recording read, and what is asked of it on standard output.
int recording_work(const receiver_options &options) {
  if (options.verify_file) return recording_verify(options.verify_file, stdout);
  return recording_export(options.export_file, options.export_format, options.fps, options.notation,
                          options.dirs, options.socd, options.buttons, stdout);
}

// mongoose's log, a line at a time.
void log_to_listener(char c, void *) {
  static std::string line;
  if (c != '\n') {
    line += c;
    return;
  }
  listener_log_line(line, verbose);
  line.clear();
}

// Says where a listener is and where its page is: on this PC, for one on
// every address, at loopback (a browser source on the streaming PC itself
// needs no token); port 0 as the port it got.
void say_listening(const receiver_listen &listen, const ws_address &bound, bool plain_page_here) {
  const char *s = bound.tls ? "s" : "";
  const std::string at = ws_url_host(bound.host) + ":" + bound.port;
  const std::string url = std::string("ws") + s + "://" + at + "/";
  const bool any = host_is_any_address(bound.host);
  const std::string page = std::string("http") + s + "://" +
                           (any ? (bound.host == "::" ? "[::1]" : "127.0.0.1") + (":" + bound.port) : at) +
                           "/";
  std::fprintf(
      stderr, "info: listening on %s%s; the overlay page is at %s%s, its setup at %ssetup%s\n", url.c_str(),
      listen.address.port == "0" ? (" (port 0: the system gave " + bound.port + ")").c_str() : "",
      page.c_str(), any ? " on this PC" : "", page.c_str(),
      bound.tls && !plain_page_here
          ? " (a browser source takes no self-signed certificate: add -l ws://127.0.0.1:16900/ and use "
            "http://127.0.0.1:16900/ there)"
          : "");
}

// Whether a plain listener serves this PC's browser source: one on loopback or every address.
bool plain_page_on_this_pc(const receiver_options &options) {
  for (const receiver_listen &listen : options.listens)
    if (!listen.address.tls &&
        (host_is_loopback(listen.address.host) || host_is_any_address(listen.address.host)))
      return true;
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  process_setup(argc, argv);
  receiver_options options;
  if (!receiver_options_read(argc, argv, options)) return 1;
  if (options.verify_file || options.export_file) return recording_work(options);
  verbose = options.verbose;

  // Taken by a thread of their own that waits for them (blocked everywhere
  // else), never by a handler that interrupts the loop: a signal handled
  // while the loop was between waits could be missed until the next one.
  if (!stop_signal_install(stop_receiver)) {
    std::fprintf(stderr, "error: cannot take stop signals\n");
    return 1;
  }
  struct taking_stop_signals {
    ~taking_stop_signals() { stop_signal_uninstall(); }  // joins the waiter, on every way out
  } taking;

  // The writer of the recordings, after the signals are taken: it must
  // never take one itself.
  event_printer printer(options.json);
  recorder record;
  if (options.record_dir && !record.start(options.record_dir, options.record_max_bytes)) return 1;
  if (options.record_dir)
    capture_clients_send_to({&printer, &page_stream_sink(), &record});
  else
    capture_clients_send_to({&printer, &page_stream_sink()});
  if (!options.replay.empty() && !player.load(options.replay, options.speed)) return 1;
  if (options.record_dir) records_dir = options.record_dir;
  serving_replay = !options.replay.empty() || options.record_dir;
  listener_route(receiver_routes, std::size(receiver_routes));
  listener_allow_hosts(options.allowed_hosts);

  mg_log_set_fn(log_to_listener, nullptr);
  mg_log_set(MG_LL_ERROR);
  mg_mgr manager;
  mg_mgr_init(&manager);
  if (options.overlay_dir) {
    if (const char *problem = overlay_use_dir(options.overlay_dir)) {
      std::string shown;
      escape_for_terminal(shown, options.overlay_dir);
      std::fprintf(stderr, "error: cannot serve the overlay from %s: %s\n", shown.c_str(), problem);
      return 1;
    }
  }
  std::vector<ws_address> tls_addresses;
  for (const receiver_listen &listen : options.listens)
    if (listen.address.tls) tls_addresses.push_back(listen.address);
  if (!tls_addresses.empty() && !tls_setup(tls_addresses, options.certificate_path, options.key_path))
    return 1;
  std::vector<ws_address> bound;
  mg_connection *first = nullptr;
  for (const receiver_listen &listen : options.listens) {
    std::string why;
    mg_connection *listening = listener_open(manager, listen.address, why);
    if (!listening) {
      std::string shown;
      escape_for_terminal(shown, listen.url);
      std::fprintf(stderr, "error: cannot listen on %s: %s\n", shown.c_str(), why.c_str());
      return 1;
    }
    if (!first) first = listening;
    bound.push_back(listen.address);
    bound.back().port = listener_port(listening);
  }
  if (!mg_wakeup_init(&manager)) {
    std::fprintf(stderr, "error: cannot make the loop's wake-up pipe\n");
    return 1;
  }
  woken_connection.store(first->id);
  woken_manager.store(&manager);
  const bool plain_page_here = plain_page_on_this_pc(options);
  for (size_t i = 0; i < bound.size(); ++i) say_listening(options.listens[i], bound[i], plain_page_here);
  if (!receiver_loopback_only(options) && !token_setup(options, bound)) {
    stop_signal_uninstall();
    woken_manager.store(nullptr);
    mg_mgr_free(&manager);
    return 1;
  }
  while (receiver_running.load()) {
    const uint64_t now_us = monotonic_ns() / 1000u;
    mg_mgr_poll(&manager,
                player.tick(&manager, page_stream_sink(), now_us, page_stream_tick(&manager, now_us, 50),
                            page_stream_watched(), page_stream_opened()));
    peer_lines_tick(mg_millis());
    tls_tick(mg_millis());
    if (listener_accept_failed())
      std::this_thread::sleep_for(std::chrono::milliseconds(listener_accept_retry_ms));
  }
  stop_signal_uninstall();  // no stop call runs past here
  woken_manager.store(nullptr);
  record.stop();  // every recording's end written before the connections close
  mg_mgr_free(&manager);
  std::fprintf(stderr, "info: stopped\n");
  return 0;
}
