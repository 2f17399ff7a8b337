// glibc's asynchronous getaddrinfo: the lookup runs on the resolver's own
// helper thread, and the network thread only asks whether it is done.
#include "net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <algorithm>
#include <string>

struct name_lookup {
  std::string host, port;
  addrinfo hints{};
  gaicb request{};
};

namespace {

// Lookups given up while the resolver still held them. They are released by
// a later start once the resolver is done with them; only the network thread
// touches the list.
std::vector<name_lookup *> abandoned;

void release(name_lookup *lookup) {
  if (lookup->request.ar_result) freeaddrinfo(lookup->request.ar_result);
  delete lookup;
}

void release_abandoned() {
  std::erase_if(abandoned, [](name_lookup *lookup) {
    if (gai_error(&lookup->request) == EAI_INPROGRESS) return false;
    release(lookup);
    return true;
  });
}

std::string url_host(const addrinfo &found) {
  char text[INET6_ADDRSTRLEN] = "";
  if (found.ai_family == AF_INET6) {
    const auto &address = *reinterpret_cast<const sockaddr_in6 *>(found.ai_addr);
    inet_ntop(AF_INET6, &address.sin6_addr, text, sizeof(text));
    std::string host = std::string("[") + text;
    if (address.sin6_scope_id != 0) host += "%" + std::to_string(address.sin6_scope_id);
    return host + "]";
  }
  inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(found.ai_addr)->sin_addr, text, sizeof(text));
  return text;
}

}  // namespace

name_lookup *name_lookup_start(const std::string &host, const std::string &port, const char **problem) {
  release_abandoned();
  auto *lookup = new name_lookup{host, port};
  lookup->hints.ai_family = AF_UNSPEC;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->host.c_str();
  lookup->request.ar_service = lookup->port.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb *requests[] = {&lookup->request};
  if (const int status = getaddrinfo_a(GAI_NOWAIT, requests, 1, nullptr)) {
    *problem = gai_strerror(status);
    delete lookup;
    return nullptr;
  }
  return lookup;
}

bool name_lookup_finished(name_lookup *lookup, std::vector<std::string> &addresses, const char **problem) {
  const int status = gai_error(&lookup->request);
  if (status == EAI_INPROGRESS) return false;
  addresses.clear();
  if (status != 0) *problem = gai_strerror(status);
  for (const addrinfo *found = lookup->request.ar_result; found; found = found->ai_next) {
    if (found->ai_family != AF_INET && found->ai_family != AF_INET6) continue;
    std::string host = url_host(*found);
    if (std::find(addresses.begin(), addresses.end(), host) == addresses.end()) addresses.push_back(host);
  }
  release(lookup);
  return true;
}

void name_lookup_abandon(name_lookup *lookup) {
  if (gai_cancel(&lookup->request) == EAI_NOTCANCELED)
    abandoned.push_back(lookup);
  else
    release(lookup);
}
