// cv_receiver: a WebSocket server that accepts cv_client connections and
// prints every event it receives, one line each, readable or as JSON, and
// serves the overlay page. It is what a user runs to check a client before
// the streaming host is set up, and the server the tests and benchmarks
// use. This file: the command line, the listener and the loop; the roles
// are listener.h, capture_clients.h and overlay_server.h.
#include <mongoose.h>
#include <algorithm>
#include <atomic>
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
#include "control/option_parser.h"
#include "control/stop_signal.h"
#include "net/ws_address.h"
#include "receiver/capture_clients.h"
#include "receiver/listener.h"
#include "receiver/origin_policy.h"
#include "receiver/overlay_files.h"
#include "receiver/overlay_server.h"
#include "receiver/peer_lines.h"
#include "receiver/tls_setup.h"
#include "receiver/token_file.h"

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

int32_t verbose = 0;

// mongoose's log, a line at a time.
void log_to_listener(char c, void *) {
  static std::string line;
  if (c != '\n') {
    line += c;
    return;
  }
  listener_log_line(line, verbose != 0);
  line.clear();
}

// A host as a URL writes it: an IPv6 address in brackets.
std::string url_host(const std::string &host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Beyond loopback, every peer on another machine needs the token: read or
// made, and shown once, as the two addresses to paste.
bool require_token(const ws_address &address, const char *path, bool renew) {
  const std::string file = path ? path : token_file_default();
  if (file.empty()) {
    std::fprintf(stderr, "error: no state directory to keep the token in (no HOME): give --token-file\n");
    return false;
  }
  std::string token;
  if (const char *problem = token_file_load(file, renew, token)) {
    std::string shown;
    escape_for_terminal(shown, file);
    std::fprintf(stderr, "error: cannot use the token file %s: %s\n", shown.c_str(), problem);
    return false;
  }
  listener_require_token(token);
  // A receiver on every address is reached at one of this machine's
  // addresses (its name may not resolve on the other machine).
  std::string host = address.host;
  if (host_is_any_address(host)) {
    const std::vector<std::string> addresses = host_addresses();
    host = addresses.empty() ? host_name() : addresses.front();
  }
  const std::string at = url_host(host) + ":" + address.port;
  const char *s = address.tls ? "s" : "";
  std::fprintf(
      stderr,
      "info: other machines need the token: on the gaming PC, cv_client -a ws%s://%s/%s -n NAME -k -m "
      "-g; in the streaming host, a browser source of http%s://%s/?token=%s\n",
      s, at.c_str(), token.c_str(), s, at.c_str(), token.c_str());
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  process_setup(argc, argv);
  const char *listen_url = "ws://127.0.0.1:16899/";
  const char *token_path = nullptr;
  const char *certificate_path = nullptr;
  const char *key_path = nullptr;
  const char *overlay_dir = nullptr;
  int32_t json_output = 0;
  int32_t new_token = 0;
  const option_spec table[] = {
      {kind_bool, 'h', "help", nullptr, "show this help message and exit", help_and_exit, 0, no_negation},
      {kind_text, 'l', "listen", &listen_url,
       "address to listen on, ws:// or wss:// (default ws://127.0.0.1:16899/)", nullptr, 0, 0},
      {kind_bool, 'j', "json", &json_output, "print one JSON object per event", nullptr, 0, 0},
      {kind_bool, 'v', "verbose", &verbose, "also print the network library's own lines", nullptr, 0, 0},
      {kind_text, 0, "token-file", &token_path,
       "where the token for other machines is kept (default: the user's state directory)", nullptr, 0, 0},
      {kind_bool, 0, "new-token", &new_token, "make a new token, which ends the old one", nullptr, 0, 0},
      {kind_text, 0, "cert", &certificate_path, "wss://: the certificate (PEM; default: one of its own)",
       nullptr, 0, 0},
      {kind_text, 0, "key", &key_path, "wss://: the certificate's private key (PEM)", nullptr, 0, 0},
      {kind_text, 0, "overlay-dir", &overlay_dir, "serve the overlay page's files from this directory first",
       nullptr, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  const char *usage[] = {"cv_receiver [options]", nullptr};
  option_parser parser;
  option_parser_init(&parser, table, usage, 0);
  option_parser_describe(
      &parser, "\nPrints the input events that cv_client clients send.",
      "\nThe overlay page is at http://HOST:PORT/ (https:// with wss://), for a streaming host's browser "
      "source;"
      "\nits setup page, at /setup, sets it up with a live preview and writes the address to paste."
      "\nThe page's parameters (man cv_receiver): show= mode= board= layout= layout-file= counters= minhold="
      "\nnotation= fps= loglen= logdir= fade= client= scale= anchor= theme= opaque= bg= demo=."
      "\n\ncv_receiver " CV_VERSION ", of cv-client");
  option_parser_run(&parser, argc, const_cast<const char **>(argv));
  capture_clients_print_json(json_output != 0);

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

  mg_log_set_fn(log_to_listener, nullptr);
  mg_log_set(MG_LL_ERROR);
  mg_mgr manager;
  mg_mgr_init(&manager);
  // mongoose serves WebSocket over its HTTP listener. It would also take
  // udp:// and other schemes: only WebSocket is served, so only ws:// and
  // wss:// are listened on.
  std::string http_url = listen_url;
  const bool tls = http_url.rfind("wss://", 0) == 0;
  if (http_url.rfind("ws://", 0) != 0 && !tls) {
    std::string shown;
    escape_for_terminal(shown, listen_url);
    std::fprintf(
        stderr,
        "error: cannot listen on \"%s\": cv_receiver serves WebSocket, on a ws:// or wss:// address such "
        "as ws://127.0.0.1:16899/ (no other scheme)\n",
        shown.c_str());
    return 1;
  }
  if (overlay_dir) {
    if (const char *problem = overlay_use_dir(overlay_dir)) {
      std::string shown;
      escape_for_terminal(shown, overlay_dir);
      std::fprintf(stderr, "error: cannot serve the overlay from %s: %s\n", shown.c_str(), problem);
      return 1;
    }
  }
  ws_address address;
  ws_address_parse(listen_url, address);
  if (!tls && (certificate_path || key_path)) {
    std::fprintf(stderr, "error: --cert and --key are for a wss:// listener\n");
    return 1;
  }
  if (tls && !tls_setup(address, certificate_path, key_path)) return 1;
  http_url.replace(0, 2, "http");
  mg_connection *listening = mg_http_listen(&manager, http_url.c_str(), listener_handler, nullptr);
  if (!listening || !mg_wakeup_init(&manager)) {
    std::fprintf(stderr, "error: cannot listen on %s\n", listen_url);
    return 1;
  }
  woken_connection.store(listening->id);
  woken_manager.store(&manager);
  const std::string page =
      std::string(tls ? "https://" : "http://") + url_host(address.host) + ":" + address.port + "/";
  std::fprintf(stderr, "info: listening on %s; the overlay page is at %s, its setup at %ssetup\n", listen_url,
               page.c_str(), page.c_str());
  overlay_setup(address.host, address.port, tls);
  if (!overlay_listens_on_loopback() && !require_token(address, token_path, new_token != 0)) {
    stop_signal_uninstall();
    mg_mgr_free(&manager);
    return 1;
  }
  while (receiver_running.load()) {
    mg_mgr_poll(&manager, overlay_tick(&manager, monotonic_ns() / 1000u, 50));
    peer_lines_tick(mg_millis());
    tls_tick(mg_millis());
    if (listener_accept_failed())
      std::this_thread::sleep_for(std::chrono::milliseconds(listener_accept_retry_ms));
  }
  stop_signal_uninstall();  // no stop call runs past here
  woken_manager.store(nullptr);
  mg_mgr_free(&manager);
  std::fprintf(stderr, "info: stopped\n");
  return 0;
}
