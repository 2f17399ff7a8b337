#include "net/connect_report.h"

#include "net/ws_address.h"

namespace {

// What a receiver on that port would have been started with.
std::string listen_hint(const connect_report &r) {
  const std::string scheme = r.tls ? "wss://" : "ws://";
  if (url_host_is_loopback(r.dialled))
    return "is cv_receiver running on this machine, with -l " + scheme + "127.0.0.1:" + r.port + "/?";
  return "is cv_receiver running there, with -l " + scheme + "0.0.0.0:" + r.port + "/?";
}

std::string no_port_hint(const connect_report &r) {
  if (r.port_given) return "";
  return std::string(" (the address names no port, so ") + (r.tls ? "wss:// means 443" : "ws:// means 80") +
         "; cv_receiver listens on 16899 unless told otherwise: " + (r.tls ? "wss://" : "ws://") +
         ws_url_host(r.host) + ":16899/)";
}

std::string loopback_hint(const connect_report &r) {
  if (!r.name_is_loopback) return "";
  return " (" + r.host + " is this machine's own name: here it resolves to " + r.dialled +
         "; for a receiver on another machine, use that machine's address, as its cv_receiver prints it)";
}

}  // namespace

bool url_host_is_loopback(const std::string &host) { return host.rfind("127.", 0) == 0 || host == "[::1]"; }

std::string connect_failure_words(const connect_report &r, unsigned window_ms) {
  const std::string at = (r.dialled.empty() ? ws_url_host(r.host) : r.dialled) + ":" + r.port;
  const std::string window = std::to_string(window_ms) + " ms";
  std::string words;
  switch (r.cause) {
    case connect_cause::said: return "";
    case connect_cause::refused:
      words = "nothing listens on " + at + ": " + listen_hint(r) + no_port_hint(r);
      break;
    case connect_cause::unreachable:
      words =
          "no route to " + r.dialled + " from this machine: is it on this network, and is the address right?";
      break;
    case connect_cause::closed:
      words = at + " ended the connection without answering the WebSocket upgrade" + no_port_hint(r);
      break;
    case connect_cause::speaks_tls:
      words =
          at +
          " ended the connection without answering the WebSocket upgrade: the server speaks TLS: use wss://";
      break;
    case connect_cause::speaks_plain:
      words = at + " ended the TLS handshake: the server does not speak TLS: use ws://";
      break;
    case connect_cause::none:
      switch (r.stage) {
        case connect_stage::resolving: return "";
        case connect_stage::answered: return "";
        case connect_stage::dialling:
          words = "no answer from " + at + " within " + window +
                  ": a firewall that drops the connection, a machine that is off or not on this network, or "
                  "a wrong address" +
                  no_port_hint(r);
          break;
        case connect_stage::handshaking:
          words = at + " took the connection, but " +
                  (r.tls ? "the TLS handshake did not finish within " + window +
                               " (a slow network, or a server that does not speak TLS: then use ws://)"
                         : "did not answer within " + window);
          break;
        case connect_stage::upgrade_sent:
          words = at + " took the connection, but did not answer the WebSocket upgrade within " + window +
                  " (a slow or busy server, or not a cv_receiver)";
          break;
      }
      break;
  }
  return words + loopback_hint(r);
}
