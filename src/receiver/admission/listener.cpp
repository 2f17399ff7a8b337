#include "receiver/admission/listener.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/host_name.h"
#include "base/socket_errors.h"
#include "base/text_escape.h"
#include "receiver/admission/access_token.h"
#include "receiver/admission/content_policy.h"
#include "receiver/admission/frame_limits.h"
#include "receiver/admission/origin_policy.h"
#include "receiver/admission/peer_lines.h"
#include "receiver/admission/peer_name.h"
#include "receiver/admission/receiver_limits.h"
#include "receiver/admission/routes.h"

namespace {

// Connections still in their handshake, by id, with the time they came.
std::unordered_map<unsigned long, uint64_t> handshaking;

std::string required_token;            // of peers not on a loopback address; "" for none
std::string tls_certificate, tls_key;  // PEM, for the wss:// listeners

// Each listener's address, its port the one it got; its connections point
// at it (mongoose hands an accepted connection its listener's fn_data).
std::deque<ws_address> listen_points;
const ws_address &point_of(const mg_connection *c) { return *static_cast<const ws_address *>(c->fn_data); }

// mongoose says why it could not listen only in its log ("bind: 98"):
// the number, or -1 for an address it could not read, from the last try.
int listen_error = 0;

// Connections of peers beyond loopback that have not shown the token, by
// id, with their address; and how many each address has.
struct stranger {
  std::string address;
  uint64_t came_ms;
};
std::unordered_map<unsigned long, stranger> strangers;
std::unordered_map<std::string, size_t> strangers_at;

std::string address_key(const mg_addr &peer) {
  return std::string(reinterpret_cast<const char *>(peer.addr.ip), peer.is_ip6 ? 16 : 4);
}

void forget_stranger(unsigned long id) {
  const auto found = strangers.find(id);
  if (found == strangers.end()) return;
  if (--strangers_at[found->second.address] == 0) strangers_at.erase(found->second.address);
  strangers.erase(found);
}

// A new connection from beyond loopback: taken as a stranger, or closed.
void take_stranger(mg_connection *c, mg_mgr *manager) {
  const std::string address = address_key(c->rem);
  const uint64_t now = mg_millis();
  if (strangers_at[address] >= listener_stranger_limit) {
    if (peer_line_due(c, "too many connections without the token", now))
      std::fprintf(stderr,
                   "error: closed a connection from %s: it holds %zu already without the receiver's token\n",
                   peer_name(c).c_str(), listener_stranger_limit);
    c->is_closing = 1;
    return;
  }
  if (strangers.size() >= listener_strangers_max) {  // the oldest goes, so that a new peer always gets in
    auto oldest = strangers.begin();
    for (auto at = strangers.begin(); at != strangers.end(); ++at)
      if (at->second.came_ms < oldest->second.came_ms) oldest = at;
    for (mg_connection *other = manager->conns; other; other = other->next)
      if (other->id == oldest->first) {
        if (peer_line_due(other, "closed as the oldest without the token", now))
          std::fprintf(stderr,
                       "error: closed a connection from %s: %zu peers without the token are the most\n",
                       peer_name(other).c_str(), listener_strangers_max);
        other->is_closing = 1;
      }
    forget_stranger(oldest->first);
  }
  strangers[c->id] = {address, now};
  ++strangers_at[address];
}

// Answers c's request with a short status and body, and closes it.
void reply_and_close(mg_connection *c, int status, const char *body, const char *type = "text/plain") {
  mg_http_reply(c, status,
                (std::string("Content-Type: ") + type + "\r\nContent-Security-Policy: " +
                 content_policy_file + "\r\nX-Content-Type-Options: nosniff\r\nConnection: close\r\n")
                    .c_str(),
                "%s", body);
  c->is_draining = 1;
}

// A page asked for without the token is told so where a browser source
// shows it: on a solid plate, and in its title.
constexpr const char *token_wanted_page =
    "<!doctype html><title>cv_receiver needs its token</title><body style=\"background:#111;color:#fff;"
    "font:24px sans-serif;padding:1em\">This receiver needs its token: use the page's address as cv_receiver "
    "printed it, with ?token=\n";

std::string header(const mg_http_message &request, const char *name) {
  const mg_str *value = mg_http_get_header(const_cast<mg_http_message *>(&request), name);
  return value ? std::string(value->buf, value->len) : std::string();
}

std::vector<std::string> allowed_hosts;  // --allow-host's names, lower case

// Whether an upgrade may proceed: no Origin, or the page of the listener it came to (origin_policy.h).
bool origin_is_own(const mg_connection *c, const mg_http_message &request) {
  const ws_address &point = point_of(c);
  return origin_allowed(header(request, "Origin"), header(request, "Host"), point.host, point.port, point.tls,
                        allowed_hosts);
}

// The address c came to, as text: IPv6 without brackets, an IPv4 address
// mapped into IPv6 as itself.
std::string arrived_at(const mg_connection *c) {
  mg_addr local = c->loc;
  static constexpr unsigned char mapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  if (local.is_ip6 && std::memcmp(local.addr.ip, mapped, sizeof(mapped)) == 0) {
    std::memmove(local.addr.ip, local.addr.ip + 12, 4);
    local.is_ip6 = false;
  }
  char text[64];
  mg_snprintf(text, sizeof(text), "%M", mg_print_ip, &local);
  std::string out = text;
  if (out.size() > 2 && out.front() == '[') out = out.substr(1, out.size() - 2);
  return out;
}

// Whether the request names the listener as its host (origin_policy.h): a
// page whose name was pointed here after it loaded names its own.
bool host_is_own(const mg_connection *c, const mg_http_message &request) {
  return host_names_listener(header(request, "Host"), point_of(c).host, arrived_at(c), allowed_hosts);
}

// Whether c's peer must show the token: one beyond loopback, when there is a token.
bool needs_token(const mg_connection *c) {
  return !required_token.empty() && !access_peer_is_loopback(c->rem);
}

const route *routes = nullptr;  // the table main gives (routes.h)
size_t route_count = 0;

bool accept_failed = false;  // in the last poll
int accept_errno = 0;
bool accept_paused = false;  // since a failed accept, until one succeeds

// The facts of a request its route's access judges.
route_request facts_of(const mg_connection *c, const mg_http_message &request, std::string &fetch_site) {
  fetch_site = header(request, "Sec-Fetch-Site");
  return {std::string_view(request.method.buf, request.method.len), origin_is_own(c, request), fetch_site};
}

// Whether c may reach r, said and answered when it may not.
bool admitted(mg_connection *c, const mg_http_message &request, const route &r) {
  std::string fetch_site;
  switch (route_admit(r, facts_of(c, request, fetch_site))) {
    case route_ok: return true;
    case route_foreign_origin:
      reply_and_close(c, 403, "A page of another site may not read this page.\n");
      return false;
    case route_foreign_change:
      if (peer_line_due(c, "a change from another site", mg_millis()))
        std::fprintf(
            stderr,
            "error: refused a change from %s: only the receiver's own page makes it (a POST from its "
            "own address)\n",
            peer_name(c).c_str());
      reply_and_close(c, 403, "Only the receiver's own page may do that.\n");
      return false;
  }
  return false;
}

// A request that is no upgrade: its route's answer, and the connection
// closed. Beyond loopback it needs the token, in its query or in the
// cookie the page was given with it (its files and a user's own come
// without a query).
void answer_get(mg_connection *c, const mg_http_message &request) {
  handshaking.erase(c->id);
  const route *r = route_find(routes, route_count, std::string_view(request.method.buf, request.method.len),
                              false, std::string_view(request.uri.buf, request.uri.len));
  std::string headers;
  if (needs_token(c)) {
    const std::string_view given = access_token_of_page(request);
    if (!access_token_matches(required_token, given)) {
      if (peer_line_due(c, "a request without the token", mg_millis()))
        std::fprintf(stderr,
                     "error: refused a request from %s: %s (a browser source on another machine needs the "
                     "page's address with ?token= that the receiver printed as it started)\n",
                     peer_name(c).c_str(), given.empty() ? "it carries no token" : "its token is wrong");
      if (r && (r->access & access_page))
        reply_and_close(c, 403, token_wanted_page, "text/html; charset=utf-8");
      else
        reply_and_close(c, 403, "This receiver needs its token.\n");
      return;
    }
    forget_stranger(c->id);
    headers = std::string("Set-Cookie: ") + access_token_cookie + "=" + required_token +
              "; Path=/; HttpOnly; SameSite=Strict" + (point_of(c).tls ? "; Secure" : "") + "\r\n";
  }
  if (!r) {
    reply_and_close(c, 404, "Not found: the overlay page is at /\n");
    return;
  }
  if (admitted(c, request, *r)) r->handler(c, request, headers);
}

// One HTTP request: a WebSocket upgrade (a capture client's, or a page's for
// /events), or a GET of the page.
void answer_request(mg_connection *c, const mg_http_message &request) {
  if (!host_is_own(c, request)) {
    std::string shown;
    escape_for_terminal(shown, header(request, "Host"));
    if (peer_line_due(c, "a request naming another host", mg_millis()))
      std::fprintf(
          stderr,
          "error: refused a request from %s: it names the host %s, which is not this receiver's (a name "
          "of your own for this machine: cv_receiver --allow-host NAME)\n",
          peer_name(c).c_str(), shown.c_str());
    handshaking.erase(c->id);
    reply_and_close(c, 403, "This receiver is not reached by that name.\n");
    return;
  }
  if (!mg_http_get_header(const_cast<mg_http_message *>(&request), "Upgrade")) {
    answer_get(c, request);
    return;
  }
  const uint64_t now = mg_millis();
  if (!origin_is_own(c, request)) {
    const mg_str *origin = mg_http_get_header(const_cast<mg_http_message *>(&request), "Origin");
    std::string shown;
    escape_for_terminal(shown, std::string_view(origin->buf, origin->len));
    if (peer_line_due(c, "a WebSocket from a page of another site", now))
      std::fprintf(stderr, "error: refused a WebSocket from %s: it came from a page of %s, another site\n",
                   peer_name(c).c_str(), shown.c_str());
    reply_and_close(c, 403, "A page of another site may not connect here.\n");
    return;
  }
  if (needs_token(c)) {
    const std::string_view given = access_token_of(request);
    if (!access_token_matches(required_token, given)) {
      const char *why = given.empty() ? "it carries no token" : "its token is wrong";
      if (peer_line_due(c, why, now))
        std::fprintf(stderr,
                     "error: refused a WebSocket from %s: %s (a peer on another machine needs the token the "
                     "receiver printed as it started)\n",
                     peer_name(c).c_str(), why);
      reply_and_close(c, 403, "This receiver needs its token.\n");
      return;
    }
    forget_stranger(c->id);
  }
  if (!route_find(routes, route_count, "GET", true, std::string_view(request.uri.buf, request.uri.len))) {
    reply_and_close(c, 404, "Not found: no WebSocket is taken at this path.\n");
    return;
  }
  mg_ws_upgrade(c, const_cast<mg_http_message *>(&request), nullptr);
}

}  // namespace

void listener_require_token(const std::string &token) { required_token = token; }

void listener_route(const route *table, size_t count) {
  routes = table;
  route_count = count;
}

void listener_reply(mg_connection *c, int status, const char *body) { reply_and_close(c, status, body); }

void listener_allow_hosts(const std::vector<std::string> &names) { allowed_hosts = names; }

void listener_use_tls(const std::string &certificate_pem, const std::string &key_pem) {
  tls_certificate = certificate_pem;
  tls_key = key_pem;
}

void listener_handler(mg_connection *c, int ev, void *ev_data) {
  switch (ev) {
    case MG_EV_ACCEPT:
      handshaking[c->id] = mg_millis();
      if (needs_token(c)) take_stranger(c, c->mgr);
      if (point_of(c).tls) {
        mg_tls_opts options{};
        options.cert = mg_str_n(tls_certificate.data(), tls_certificate.size());
        options.key = mg_str_n(tls_key.data(), tls_key.size());
        mg_tls_init(c, &options);
      }
      if (accept_paused) {
        accept_paused = false;
        std::fprintf(stderr, "info: accepting new connections again\n");
      }
      break;
    case MG_EV_POLL: {
      const uint64_t now = *static_cast<const uint64_t *>(ev_data);
      const auto found = handshaking.find(c->id);
      if (found == handshaking.end() || c->is_closing) break;
      if (now - found->second > receiver_limit.handshake_ms) {
        if (peer_line_due(c, "no WebSocket handshake in time", now))
          std::fprintf(stderr,
                       "info: closed the connection from %s: no WebSocket handshake within %" PRIu64 " s\n",
                       peer_name(c).c_str(), receiver_limit.handshake_ms / 1000);
        c->is_closing = 1;
      }
      break;
    }
    case MG_EV_ERROR: frame_limits_say_error(c, static_cast<const char *>(ev_data)); break;
    case MG_EV_HTTP_MSG: answer_request(c, *static_cast<mg_http_message *>(ev_data)); break;
    case MG_EV_WS_OPEN: {
      handshaking.erase(c->id);
      forget_stranger(c->id);
      const auto &request = *static_cast<mg_http_message *>(ev_data);
      const route *r =
          route_find(routes, route_count, "GET", true, std::string_view(request.uri.buf, request.uri.len));
      if (r) r->handler(c, request, "");  // found at the upgrade: it is there
      break;
    }
    case MG_EV_CLOSE:
      handshaking.erase(c->id);
      forget_stranger(c->id);
      break;
    default: break;
  }
}

namespace {

// Why listening on address failed, in words, from mongoose's log line.
std::string listen_failure(const ws_address &address) {
  const std::string port = address.port, host = address.host;
  if (listen_error < 0)
    return host +
           " is not an IP address: give one of this machine's addresses, 0.0.0.0 for every one, or "
           "127.0.0.1 for this machine alone";
  switch (socket_error_kind_of(listen_error)) {
    case socket_error_in_use:
      return "port " + port +
             " is in use (another cv_receiver, or another program, listens there; pick another port)";
    case socket_error_not_local: {
      std::string words = host + " is not an address of this machine";
      std::string addresses;
      for (const std::string &own : host_addresses()) addresses += (addresses.empty() ? "" : ", ") + own;
      return words + " (" + (addresses.empty() ? "" : "its addresses: " + addresses + "; ") +
             "0.0.0.0 for every one, 127.0.0.1 for this machine alone)";
    }
    case socket_error_denied:
      return "port " + port + " needs privileges on this system (pick one above 1023, such as 16899)";
    default: return "the system refused it (error " + std::to_string(listen_error) + ")";
  }
}

}  // namespace

mg_connection *listener_open(mg_mgr &manager, const ws_address &address, std::string &why) {
  const std::string host =
      address.host.find(':') != std::string::npos ? "[" + address.host + "]" : address.host;
  const std::string url = "http://" + host + ":" + address.port;
  listen_points.push_back(address);
  listen_error = 0;
  mg_connection *listening = mg_http_listen(&manager, url.c_str(), listener_handler, &listen_points.back());
  if (!listening) {
    why = listen_failure(address);
    listen_points.pop_back();
    return nullptr;
  }
  listen_points.back().port = std::to_string(mg_ntohs(listening->loc.port));
  return listening;
}

std::string listener_port(const mg_connection *listening) { return point_of(listening).port; }

namespace {

// mongoose's "bind: 98", "listen: 98", "socket: 97" as their number.
bool take_listen_error(const std::string &line) {
  for (const char *what : {"bind: ", "listen: ", "socket: "}) {
    const size_t at = line.find(what);
    if (at != std::string::npos) {
      listen_error = std::atoi(line.c_str() + at + std::strlen(what));
      return true;
    }
  }
  if (line.find("invalid listening URL") == std::string::npos) return false;
  listen_error = -1;
  return true;
}

}  // namespace

void listener_log_line(const std::string &line, bool verbose) {
  // A failed TLS handshake is said by the connection's own line, in words.
  if (line.find("tls_err_cb") != std::string::npos) return;
  if (take_listen_error(line) && !verbose) return;
  if (line.find("accept failed") != std::string::npos) {
    accept_failed = true;
    const size_t at = line.find("errno ");
    accept_errno = at == std::string::npos ? 0 : std::atoi(line.c_str() + at + 6);
  } else if (verbose) {
    std::fprintf(stderr, "%s\n", line.c_str());
  }
}

bool listener_accept_failed() {
  if (!accept_failed) return false;
  accept_failed = false;
  if (!accept_paused) {
    accept_paused = true;
    std::fprintf(stderr,
                 "error: cannot accept new connections (%s); trying again every %d ms until a connection "
                 "closes\n",
                 std::strerror(accept_errno), listener_accept_retry_ms);
  }
  return true;
}
