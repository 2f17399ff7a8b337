#include "base/host_name.h"

// winsock2.h first: the others build on its types.
#include <winsock2.h>

#include <iphlpapi.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <algorithm>

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof(name);
  if (!GetComputerNameA(name, &size) || !name[0]) return "localhost";
  return name;
}

std::vector<std::string> host_addresses() {
  std::vector<std::string> four, six;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG result = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && result == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    result = GetAdaptersAddresses(AF_UNSPEC,
                                  GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()), &size);
  }
  if (result != NO_ERROR) return four;
  for (auto *adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES *>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (adapter->OperStatus != IfOperStatusUp || adapter->IfType == IF_TYPE_SOFTWARE_LOOPBACK) continue;
    for (auto *at = adapter->FirstUnicastAddress; at; at = at->Next) {
      const sockaddr *address = at->Address.lpSockaddr;
      char text[INET6_ADDRSTRLEN] = {};
      if (address->sa_family == AF_INET) {
        if (InetNtopA(AF_INET, &reinterpret_cast<const sockaddr_in *>(address)->sin_addr, text, sizeof(text)))
          four.emplace_back(text);
      } else if (address->sa_family == AF_INET6) {
        const in6_addr &bytes = reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr;
        if (bytes.s6_addr[0] == 0xfe && (bytes.s6_addr[1] & 0xc0) == 0x80) continue;  // link-local
        if (InetNtopA(AF_INET6, &bytes, text, sizeof(text))) six.emplace_back(text);
      }
    }
  }
  four.insert(four.end(), six.begin(), six.end());
  std::vector<std::string> once;
  for (const std::string &address : four)
    if (std::find(once.begin(), once.end(), address) == once.end()) once.push_back(address);
  return once;
}
