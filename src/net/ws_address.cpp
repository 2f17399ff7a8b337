#include "net/ws_address.h"

#include <cctype>
#include <cstring>

namespace {

// The prefix must be in lower case, as only text is folded. A shorter text stops the loop at its
// terminating zero.
bool starts_with_ignoring_case(const char *text, const char *prefix) {
  for (; *prefix; ++text, ++prefix)
    if (std::tolower(static_cast<unsigned char>(*text)) != *prefix) return false;
  return true;
}

bool all_digits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const char *ws_address_parse(const char *url, ws_address &address, bool to_listen) {
  address = {};
  const char *rest = nullptr;
  if (starts_with_ignoring_case(url, "ws://")) {
    rest = url + 5;
  } else if (starts_with_ignoring_case(url, "wss://")) {
    rest = url + 6;
    address.tls = true;
  } else {
    return "is not a WebSocket URL (ws://host:port/path or wss://...)";
  }
  // Each byte goes into the request line or the Host header as it is.
  for (const char *c = rest; *c; ++c)
    if (static_cast<unsigned char>(*c) <= ' ' || *c == 0x7f) return "has a space or a control character";
  const size_t authority_length = std::strcspn(rest, "/?#");
  const std::string authority(rest, authority_length);
  // The fragment is the client's own business and never sent.
  const std::string target(rest + authority_length, std::strcspn(rest + authority_length, "#"));
  address.target = target.empty() || target[0] != '/' ? "/" + target : target;
  if (authority.find('@') != std::string::npos) return "has user information, which is not supported";

  std::string port;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return "has an unclosed [ in its host";
    address.host = authority.substr(1, close - 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return "has text after its host";
      port = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    address.host = authority.substr(0, colon);
    if (colon != std::string::npos) port = authority.substr(colon + 1);
  }
  if (address.host.empty()) return "has no host";
  address.port_given = !port.empty();
  if (port.empty()) {
    port = address.tls ? "443" : "80";
  } else if (!all_digits(port) || port.size() > 5) {
    return ws_address_bad_port;
  } else if (const unsigned long number = std::stoul(port); (number == 0 && !to_listen) || number > 65535) {
    return ws_address_bad_port;
  }
  address.port = port;
  return nullptr;
}

std::string ws_url_host(const std::string &host) {
  return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}
