// The system's getaddrinfo on a thread of its own. getaddrinfo cannot be
// interrupted: a lookup that is given up is left to finish on its thread,
// which then only releases what belongs to that lookup. That thread is the
// one the program does not join, as nothing it does can outlast its use.
#include "net/name_lookup.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>

#include "net/socket_headers.h"

struct name_lookup {
  std::string host, port;
  std::atomic<bool> done{false};
  int status = 0;             // getaddrinfo's, valid once done
  addrinfo *found = nullptr;  // its result, valid once done
  ~name_lookup() {
    if (found) freeaddrinfo(found);
  }
};

namespace {

// The lookup is shared by the network thread and the lookup's own thread;
// whichever lets go last releases it.
using shared_lookup = std::shared_ptr<name_lookup>;

// Lookups the network thread still holds, by address, so that the plain
// pointer it is handed can be turned back into its share.
struct held_lookups {
  std::vector<shared_lookup> lookups;
  shared_lookup take(name_lookup *lookup) {
    const auto at =
        std::find_if(lookups.begin(), lookups.end(), [&](const auto &l) { return l.get() == lookup; });
    shared_lookup share = std::move(*at);
    lookups.erase(at);
    return share;
  }
};
held_lookups held;  // touched only by the network thread

std::string url_host(const addrinfo &found) {
  char text[INET6_ADDRSTRLEN] = "";
  if (found.ai_family == AF_INET6) {
    const auto &address = *reinterpret_cast<const sockaddr_in6 *>(found.ai_addr);
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
    std::string host(1, '[');
    host += text;
    if (address.sin6_scope_id != 0) host += '%' + std::to_string(address.sin6_scope_id);
    host += ']';
    return host;
  }
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(found.ai_addr)->sin_addr, text, sizeof(text));
  return text;
}

void resolve(const shared_lookup &lookup) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  lookup->status = getaddrinfo(lookup->host.c_str(), lookup->port.c_str(), &hints, &lookup->found);
  lookup->done.store(true);
}

}  // namespace

name_lookup *name_lookup_start(const std::string &host, const std::string &port, const char **problem) {
  auto lookup = std::make_shared<name_lookup>();
  lookup->host = host;
  lookup->port = port;
  try {
    std::thread(resolve, lookup).detach();
  } catch (const std::system_error &) {
    *problem = "the system refused a thread for the name lookup";
    return nullptr;
  }
  held.lookups.push_back(lookup);
  return lookup.get();
}

bool name_lookup_finished(name_lookup *lookup, std::vector<std::string> &addresses, const char **problem) {
  if (!lookup->done.load()) return false;
  const shared_lookup share = held.take(lookup);
  addresses.clear();
  if (share->status != 0) *problem = gai_strerror(share->status);
  for (const addrinfo *found = share->found; found; found = found->ai_next) {
    if (found->ai_family != AF_INET && found->ai_family != AF_INET6) continue;
    std::string host = url_host(*found);
    if (std::find(addresses.begin(), addresses.end(), host) == addresses.end()) addresses.push_back(host);
  }
  return true;
}

void name_lookup_abandon(name_lookup *lookup) { held.take(lookup); }
