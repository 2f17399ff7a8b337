#include "net/connector.h"

#include <chrono>
#include <mutex>
#include <thread>

#include "base/console.h"
#include "net/name_lookup.h"
#include "net/net_client.h"
#include "net/tls_trust.h"
#include "net/tls_trust_store.h"
#include "net/ws_handshake.h"

namespace {

struct trusted_authorities {
  std::string bundle;             // PEM, until it is parsed (tls_trust.h)
  const char *failure = nullptr;  // where they could not be read from
};
trusted_authorities trusted;

// The report as the network thread last left it, for the main thread.
std::mutex published_lock;
connect_report published;  // guarded by published_lock

// A name (not an address, not localhost) whose every address is this
// machine's loopback: a receiver on another machine is not reached by it.
bool names_this_machine_only(const std::string &host, const std::vector<std::string> &addresses) {
  if (host == "localhost" || addresses.empty()) return false;
  for (const std::string &address : addresses)
    if (address == host || address == "[" + host + "]" || !url_host_is_loopback(address)) return false;
  return true;
}

}  // namespace

void net_connector::read_cas(const char *url) {
  trusted = {};
  ws_address address;
  if (!url || ws_address_parse(url, address) || !address.tls) return;
  trusted.failure = tls_trust_store_load(trusted.bundle);
  if (!trusted.failure && !tls_trust_prepare(trusted.bundle))
    trusted.failure = "SSL_CERT_FILE or the system's bundle (no certificate in it could be read)";
  trusted.bundle.clear();
}

bool net_connector::failure_pending() {
  std::lock_guard lock(published_lock);
  return published.probing;
}

std::string net_connector::failure_words(unsigned window_ms) {
  std::lock_guard lock(published_lock);
  return connect_failure_words(published, window_ms);
}

void net_connector::publish() const {
  std::lock_guard lock(published_lock);
  published = report_;
}

// Drops the addresses with an IPv6 zone (fe80::1%3): mongoose keeps a zone
// in one byte and misreads the address before it, so such an address would
// be dialled wrongly, or not taken for an address at all.
bool net_connector::without_zones() {
  std::vector<std::string> usable;
  for (const std::string &address : hosts_) {
    if (address.find('%') == std::string::npos)
      usable.push_back(address);
    else
      console_line(level_info, "%s is an IPv6 address with a zone, which is not supported; skipped\n",
                   address.c_str());
  }
  hosts_ = std::move(usable);
  if (!hosts_.empty()) return true;
  console_line(level_error,
               "Cannot connect to \"%s\": its only addresses are IPv6 ones with a zone, which are not "
               "supported\n",
               address_.host.c_str());
  return false;
}

// Resolves the address's host within the lookup limit. A stop gives the
// lookup up silently; anything else that fails is reported.
bool net_connector::resolve(const std::atomic<bool> &running) {
  const std::string &host = address_.host;
  const char *problem = nullptr;
  name_lookup *lookup = name_lookup_start(host, address_.port, &problem);
  if (!lookup) {
    console_line(level_error, "Cannot resolve host \"%s\": %s\n", host.c_str(), problem);
    return false;
  }
  const uint64_t deadline = mg_millis() + net_lookup_limit_ms;
  while (!name_lookup_finished(lookup, hosts_, &problem)) {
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
  if (problem || hosts_.empty()) {
    console_line(level_error, "Cannot resolve host \"%s\": %s\n", host.c_str(),
                 problem ? problem : "it has no IPv4 or IPv6 address");
    return false;
  }
  return without_zones();
}

bool net_connector::prepare(const char *url, const std::atomic<bool> &running) {
  report_ = {};
  publish();
  if (const char *problem = ws_address_parse(url, address_)) {
    console_line(level_error, "The address \"%s\" %s\n", url, problem);
    return false;
  }
  report_.host = address_.host;
  report_.port = address_.port;
  report_.port_given = address_.port_given;
  report_.tls = address_.tls;
  if (address_.tls && trusted.failure) {
    console_line(level_error, "Cannot read the trusted certificates in %s\n", trusted.failure);
    return false;
  }
  if (!resolve(running)) return false;
  report_.name_is_loopback = names_this_machine_only(address_.host, hosts_);
  return true;
}

mg_connection *net_connector::dial(mg_mgr &manager, size_t index, mg_event_handler_t handler, void *fn_data) {
  attempt_ = index;
  reached_ = false;
  gave_way_ = false;
  key_ = ws_handshake_key();
  attempt_started_ms_ = mg_millis();
  report_.dialled = hosts_[index];
  report_.stage = connect_stage::dialling;
  publish();
  const std::string url = (address_.tls ? "wss://" : "ws://") + hosts_[index] + ":" + address_.port + "/";
  mg_connection *connection = mg_ws_connect(&manager, url.c_str(), handler, fn_data, nullptr);
  if (!connection) return nullptr;
  // mongoose's request names the dialled address; the server is asked for
  // the URL's own host and target, and the answer is checked against our key.
  mg_iobuf_del(&connection->send, 0, connection->send.len);
  const std::string request = ws_handshake_request(address_, key_);
  mg_send(connection, request.data(), request.size());
  connection_ = connection;
  connection_id_ = connection->id;
  return connection;
}

bool net_connector::next_due(uint64_t now_ms) const {
  return gave_way_ || (!reached_ && more_addresses() && now_ms - attempt_started_ms_ > net_attempt_limit_ms);
}

mg_connection *net_connector::dial_next(mg_mgr &manager, mg_event_handler_t handler, void *fn_data) {
  if (!gave_way_) {  // overdue: left to close on its own, unheard
    connection_->fn = nullptr;
    connection_->is_closing = 1;
  }
  return dial(manager, attempt_ + 1, handler, fn_data);
}

void net_connector::reached(mg_connection *connection) {
  reached_ = true;
  if (address_.tls) tls_trust_start(connection, address_.host);
  report_.stage = address_.tls ? connect_stage::handshaking : connect_stage::upgrade_sent;
  publish();
}

void net_connector::tls_done() {
  report_.stage = connect_stage::upgrade_sent;
  publish();
}

void net_connector::answered() {
  report_.stage = connect_stage::answered;
  publish();
}

void net_connector::failed(connect_cause cause) {
  report_.cause = cause;
  publish();
}

bool net_connector::give_way(mg_connection *connection, const std::string &reason) {
  if (reached_ || !more_addresses()) return false;
  console_line(level_info, "%s:%s %s; trying the next address\n", hosts_[attempt_].c_str(),
               address_.port.c_str(), reason.c_str());
  gave_way_ = true;
  connection->fn = nullptr;
  return true;
}

bool net_connector::probe(mg_mgr &manager) {
  if (probed_) return probe_.verdict == probe_verdict::pending;
  if (!reached_ || report_.stage == connect_stage::answered || report_.cause != connect_cause::none)
    return false;
  probed_ = true;
  failed(connect_cause::closed);  // until the probe says more
  probe_.tls_greeting = !address_.tls;
  if (scheme_probe_start(probe_, manager, hosts_[attempt_], address_.port)) {
    report_.probing = true;
    publish();
    return true;
  }
  probe_.verdict = probe_verdict::no;
  return false;
}

bool net_connector::probe_finished() {
  if (!probed_ || probe_.verdict == probe_verdict::pending) return false;
  report_.probing = false;
  if (probe_.verdict == probe_verdict::yes && report_.cause == connect_cause::closed)
    report_.cause = probe_.tls_greeting ? connect_cause::speaks_tls : connect_cause::speaks_plain;
  publish();
  return true;
}
