#include "net/ws_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <strings.h>
#include <sys/socket.h>

#include <cstring>

namespace {

bool all_digits(const std::string &text) {
  return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

}  // namespace

const char *ws_address_parse(const char *url, ws_address &address) {
  address = {};
  const char *rest = nullptr;
  if (strncasecmp(url, "ws://", 5) == 0) {
    rest = url + 5;
  } else if (strncasecmp(url, "wss://", 6) == 0) {
    rest = url + 6;
    address.tls = true;
  } else {
    return "is not a WebSocket URL (ws://host:port/path or wss://...)";
  }
  const size_t authority_length = std::strcspn(rest, "/?#");
  const std::string authority(rest, authority_length);
  const char *path = rest + authority_length;
  address.path = *path == '/' ? path : std::string("/") + path;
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
  if (port.empty()) {
    port = address.tls ? "443" : "80";
  } else if (!all_digits(port) || port.size() > 5) {
    return "has an invalid port";
  } else if (const unsigned long number = std::stoul(port); number == 0 || number > 65535) {
    return "has an invalid port";
  }
  address.port = port;
  return nullptr;
}

const char *ws_address_resolve(const ws_address &address, std::string &dial_url) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo *found = nullptr;
  if (const int status = getaddrinfo(address.host.c_str(), address.port.c_str(), &hints, &found))
    return gai_strerror(status);
  char numeric[INET6_ADDRSTRLEN] = "";
  const bool ip6 = found->ai_family == AF_INET6;
  const void *raw =
      ip6 ? static_cast<const void *>(&reinterpret_cast<sockaddr_in6 *>(found->ai_addr)->sin6_addr)
          : static_cast<const void *>(&reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr);
  inet_ntop(found->ai_family, raw, numeric, sizeof(numeric));
  freeaddrinfo(found);
  dial_url = std::string(address.tls ? "wss://" : "ws://") + (ip6 ? "[" : "") + numeric + (ip6 ? "]" : "") +
             ":" + address.port + address.path;
  return nullptr;
}
