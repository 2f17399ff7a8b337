// libFuzzer target: the server address parser takes any text, and what it
// accepts is what the connection may use as it is: a host, a port from 1 to
// 65535, a target that begins with "/", no space or control byte anywhere.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ws_address.h"

namespace {

bool printable(const std::string &text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string url(reinterpret_cast<const char *>(data), size);  // stops at the first NUL, as a C string
  ws_address address;
  if (ws_address_parse(url.c_str(), address) != nullptr) return 0;
  const unsigned long port = std::strtoul(address.port.c_str(), nullptr, 10);
  if (address.host.empty() || port == 0 || port > 65535 ||
      address.port.find_first_not_of("0123456789") != std::string::npos || address.target.empty() ||
      address.target[0] != '/' || !printable(address.host) || !printable(address.target))
    std::abort();
  return 0;
}
