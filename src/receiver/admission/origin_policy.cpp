#include "receiver/admission/origin_policy.h"

#include <algorithm>
#include <cctype>

namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char &c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// An IPv4 address in dotted form, its first number in first_number.
bool is_ipv4(std::string_view host, int &first_number) {
  int parts = 0;
  size_t at = 0;
  while (at <= host.size()) {
    const size_t dot = std::min(host.find('.', at), host.size());
    const std::string_view part = host.substr(at, dot - at);
    if (part.empty() || part.size() > 3 || part.find_first_not_of("0123456789") != std::string_view::npos)
      return false;
    int number = 0;
    for (const char digit : part) number = number * 10 + (digit - '0');
    if (number > 255) return false;
    if (parts++ == 0) first_number = number;
    at = dot + 1;
  }
  return parts == 4;
}

// The host of "scheme://host:port" (IPv6 without its brackets) and its
// port; false for any other form or scheme.
bool split_origin(std::string_view origin, bool tls, std::string &host, std::string &port) {
  const std::string_view scheme = tls ? "https://" : "http://";
  if (origin.substr(0, scheme.size()) != scheme) return false;
  const std::string_view authority = origin.substr(scheme.size());
  if (authority.find('/') != std::string_view::npos) return false;
  size_t colon;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return false;
    host = authority.substr(1, close - 1);
    colon = close + 1;
    if (colon < authority.size() && authority[colon] != ':') return false;
  } else {
    colon = authority.find(':');
    host = authority.substr(0, colon);
  }
  port = colon < authority.size() ? authority.substr(colon + 1) : tls ? "443" : "80";
  return !host.empty();
}

}  // namespace

bool host_is_loopback(std::string_view host) {
  const std::string name = lower(host);
  int first = 0;
  return name == "localhost" || name == "::1" || (is_ipv4(name, first) && first == 127);
}

bool host_is_any_address(std::string_view host) { return host == "0.0.0.0" || host == "::"; }

bool host_names_listener(std::string_view host_header, std::string_view listen_host,
                         std::string_view arrived_at, const std::vector<std::string> &allowed) {
  if (host_header.empty()) return true;  // no browser: a browser always names the host it asks
  std::string host, port;
  if (!split_origin("http://" + lower(host_header), false, host, port)) return false;
  if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
    return false;
  const std::string own_host = lower(listen_host);
  if (host == own_host || std::find(allowed.begin(), allowed.end(), host) != allowed.end()) return true;
  if (host_is_loopback(host) && (host_is_loopback(own_host) || host_is_any_address(own_host))) return true;
  // On every address, the address the request came to (a literal: a name
  // could be made to point here by anyone's name server).
  int first = 0;
  const bool literal = is_ipv4(host, first) || host.find(':') != std::string::npos;
  return host_is_any_address(own_host) && literal && host == lower(arrived_at);
}

bool origin_allowed(std::string_view origin, std::string_view host_header, std::string_view listen_host,
                    std::string_view listen_port, bool tls, const std::vector<std::string> &allowed) {
  if (origin.empty()) return true;  // no browser: cv_client and other programs
  const std::string own_host = lower(listen_host);
  std::string host, port;
  if (!split_origin(lower(origin), tls, host, port) || port != listen_port) return false;
  if (host == own_host || std::find(allowed.begin(), allowed.end(), host) != allowed.end()) return true;
  // localhost, 127.0.0.1 and ::1 are one host to a loopback listener.
  if (host_is_loopback(host) && (host_is_loopback(own_host) || host_is_any_address(own_host))) return true;
  // A listener on every address is this machine's at each of them; an
  // address (never a name, which could be made to point here) that the
  // request itself was sent to is its own.
  if (!host_is_any_address(own_host)) return false;
  std::string request_host, request_port;
  if (!split_origin("http://" + lower(host_header), false, request_host, request_port)) return false;
  int first = 0;
  const bool literal = is_ipv4(host, first) || host.find(':') != std::string::npos;
  return literal && host == request_host;
}
