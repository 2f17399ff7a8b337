#include "net/connector.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/console.h"
#include "net/name_lookup.h"
#include "net/net_client.h"
#include "net/tls_trust.h"
#include "net/trusted_cas.h"
#include "net/ws_handshake.h"

namespace {

struct trusted_authorities {
  std::string bundle;             // PEM, until it is parsed (tls_trust.h)
  const char *failure = nullptr;  // where they could not be read from
};
trusted_authorities trusted;

bool more_addresses(const net_connector &c) { return c.attempt + 1 < c.hosts.size(); }

// The report as the network thread last left it, for the main thread.
std::mutex published_lock;
connect_report published;  // guarded by published_lock

void publish(const net_connector &c) {
  std::lock_guard lock(published_lock);
  published = c.report;
}

bool is_loopback(const std::string &address) { return address.rfind("127.", 0) == 0 || address == "[::1]"; }

// A name (not an address, not localhost) whose every address is this
// machine's loopback: a receiver on another machine is not reached by it.
bool names_this_machine_only(const net_connector &c) {
  const std::string &host = c.address.host;
  if (host == "localhost" || c.hosts.empty()) return false;
  for (const std::string &address : c.hosts)
    if (address == host || address == "[" + host + "]" || !is_loopback(address)) return false;
  return true;
}

// Drops the addresses with an IPv6 zone (fe80::1%3): mongoose keeps a zone
// in one byte and misreads the address before it, so such an address would
// be dialled wrongly, or not taken for an address at all.
bool without_zones(net_connector &c) {
  std::vector<std::string> usable;
  for (const std::string &address : c.hosts) {
    if (address.find('%') == std::string::npos)
      usable.push_back(address);
    else
      console_line(level_info, "%s is an IPv6 address with a zone, which is not supported; skipped\n",
                   address.c_str());
  }
  c.hosts = std::move(usable);
  if (!c.hosts.empty()) return true;
  console_line(level_error,
               "Cannot connect to \"%s\": its only addresses are IPv6 ones with a zone, which are not "
               "supported\n",
               c.address.host.c_str());
  return false;
}

// Resolves the address's host within the lookup limit. A stop gives the
// lookup up silently; anything else that fails is reported.
bool resolve(net_connector &c, const std::atomic<bool> &running) {
  const std::string &host = c.address.host;
  const char *problem = nullptr;
  name_lookup *lookup = name_lookup_start(host, c.address.port, &problem);
  if (!lookup) {
    console_line(level_error, "Cannot resolve host \"%s\": %s\n", host.c_str(), problem);
    return false;
  }
  const uint64_t deadline = mg_millis() + net_lookup_limit_ms;
  while (!name_lookup_finished(lookup, c.hosts, &problem)) {
    if (!running.load()) {
      name_lookup_abandon(lookup);
      return false;
    }
    if (mg_millis() >= deadline) {
      name_lookup_abandon(lookup);
      console_line(level_error, "Cannot resolve host \"%s\": no answer within %u ms\n", host.c_str(),
                   net_lookup_limit_ms);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  if (problem || c.hosts.empty()) {
    console_line(level_error, "Cannot resolve host \"%s\": %s\n", host.c_str(),
                 problem ? problem : "it has no IPv4 or IPv6 address");
    return false;
  }
  return without_zones(c);
}

}  // namespace

void connector_read_cas(const char *url) {
  trusted = {};
  ws_address address;
  if (!url || ws_address_parse(url, address) || !address.tls) return;
  trusted.failure = trusted_cas_load(trusted.bundle);
  if (!trusted.failure && !tls_trust_prepare(trusted.bundle))
    trusted.failure = "SSL_CERT_FILE or the system's bundle (no certificate in it could be read)";
  trusted.bundle.clear();
}

bool connector_prepare(net_connector &c, const char *url, const std::atomic<bool> &running) {
  c.report = {};
  publish(c);
  if (const char *problem = ws_address_parse(url, c.address)) {
    console_line(level_error, "The address \"%s\" %s\n", url, problem);
    return false;
  }
  c.report.host = c.address.host;
  c.report.port = c.address.port;
  c.report.port_given = c.address.port_given;
  c.report.tls = c.address.tls;
  if (c.address.tls && trusted.failure) {
    console_line(level_error, "Cannot read the trusted certificates in %s\n", trusted.failure);
    return false;
  }
  if (!resolve(c, running)) return false;
  c.report.name_is_loopback = names_this_machine_only(c);
  return true;
}

mg_connection *connector_dial(net_connector &c, mg_mgr &manager, size_t index, mg_event_handler_t handler) {
  c.attempt = index;
  c.reached = false;
  c.give_way = false;
  c.key = ws_handshake_key();
  c.attempt_started_ms = mg_millis();
  c.report.dialled = c.hosts[index];
  c.report.stage = connect_stage::dialling;
  publish(c);
  const std::string url = (c.address.tls ? "wss://" : "ws://") + c.hosts[index] + ":" + c.address.port + "/";
  mg_connection *connection = mg_ws_connect(&manager, url.c_str(), handler, nullptr, nullptr);
  if (!connection) return nullptr;
  // mongoose's request names the dialled address; the server is asked for
  // the URL's own host and target, and the answer is checked against our key.
  mg_iobuf_del(&connection->send, 0, connection->send.len);
  const std::string request = ws_handshake_request(c.address, c.key);
  mg_send(connection, request.data(), request.size());
  c.connection = connection;
  return connection;
}

bool connector_overdue(const net_connector &c, uint64_t now_ms) {
  return !c.reached && more_addresses(c) && now_ms - c.attempt_started_ms > net_attempt_limit_ms;
}

void connector_abandon(net_connector &c) {
  c.connection->fn = nullptr;
  c.connection->is_closing = 1;
}

void connector_reached(net_connector &c, mg_connection *connection) {
  c.reached = true;
  if (c.address.tls) tls_trust_start(connection, c.address.host);
  c.report.stage = c.address.tls ? connect_stage::handshaking : connect_stage::upgrade_sent;
  publish(c);
}

void connector_tls_done(net_connector &c) {
  c.report.stage = connect_stage::upgrade_sent;
  publish(c);
}

void connector_answered(net_connector &c) {
  c.report.stage = connect_stage::answered;
  publish(c);
}

void connector_failed(net_connector &c, connect_cause cause) {
  c.report.cause = cause;
  publish(c);
}

bool connector_probe(net_connector &c, mg_mgr &manager, void (*done)(scheme_probe &)) {
  if (c.probed) return c.probe.verdict == probe_verdict::pending;
  if (!c.reached || c.report.stage == connect_stage::answered || c.report.cause != connect_cause::none)
    return false;
  c.probed = true;
  connector_failed(c, connect_cause::closed);  // until the probe says more
  c.probe.tls_greeting = !c.address.tls;
  c.probe.done = done;
  if (scheme_probe_start(c.probe, manager, c.hosts[c.attempt], c.address.port)) return true;
  c.probe.verdict = probe_verdict::no;
  return false;
}

std::string connector_failure_words(unsigned window_ms) {
  std::lock_guard lock(published_lock);
  return connect_failure_words(published, window_ms);
}

bool connector_give_way(net_connector &c, mg_connection *connection, const std::string &reason) {
  if (c.reached || !more_addresses(c)) return false;
  console_line(level_info, "%s:%s %s; trying the next address\n", c.hosts[c.attempt].c_str(),
               c.address.port.c_str(), reason.c_str());
  c.give_way = true;
  connection->fn = nullptr;
  return true;
}
