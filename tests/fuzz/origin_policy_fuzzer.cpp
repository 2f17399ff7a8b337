// libFuzzer target: the overlay's Origin policy takes any Origin and Host
// headers (the input's two parts, split at its first NUL), and lets a page
// in only from an http:// origin on the listen port (https:// over TLS).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "receiver/admission/origin_policy.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  const size_t split = input.find('\0');
  const std::string_view origin = input.substr(0, split);
  const std::string_view host =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);
  for (const bool tls : {false, true})
    for (const char *listen : {"127.0.0.1", "0.0.0.0", "::", "desk.lan"}) {
      if (!origin_allowed(origin, host, listen, "16899", tls) || origin.empty()) continue;
      const std::string_view scheme = tls ? "https://" : "http://";
      std::string lower(origin.substr(0, scheme.size()));
      for (char &c : lower) c = static_cast<char>(c | 0x20);
      if (lower != scheme || origin.size() < 6 || origin.substr(origin.size() - 6) != ":16899") std::abort();
    }
  return 0;
}
