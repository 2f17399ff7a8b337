#include "base/host_name.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>

std::string host_name() {
  char name[256] = {};
  if (gethostname(name, sizeof(name) - 1) != 0 || !name[0]) return "localhost";
  return name;
}

std::vector<std::string> host_addresses() {
  std::vector<std::string> four, six;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return four;
  for (const ifaddrs *at = list; at; at = at->ifa_next) {
    if (!at->ifa_addr || !(at->ifa_flags & IFF_UP) || (at->ifa_flags & IFF_LOOPBACK)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    if (at->ifa_addr->sa_family == AF_INET) {
      const auto *address = reinterpret_cast<const sockaddr_in *>(at->ifa_addr);
      if (inet_ntop(AF_INET, &address->sin_addr, text, sizeof(text))) four.emplace_back(text);
    } else if (at->ifa_addr->sa_family == AF_INET6) {
      const auto *address = reinterpret_cast<const sockaddr_in6 *>(at->ifa_addr);
      if (IN6_IS_ADDR_LINKLOCAL(&address->sin6_addr)) continue;  // needs a zone, no use in a URL
      if (inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof(text))) six.emplace_back(text);
    }
  }
  freeifaddrs(list);
  four.insert(four.end(), six.begin(), six.end());
  std::vector<std::string> once;
  for (const std::string &address : four)
    if (std::find(once.begin(), once.end(), address) == once.end()) once.push_back(address);
  return once;
}
