// libFuzzer target: the check of a server's handshake answer takes any bytes
// mongoose parses as an HTTP message, and passes only a 101 answer that
// carries the accept value for the key sent.
#include <mongoose.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ws_handshake.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
  static const std::string accept = ws_handshake_accept(key);
  const std::string text(reinterpret_cast<const char *>(data), size);
  mg_http_message answer{};
  if (mg_http_parse(text.data(), text.size(), &answer) <= 0) return 0;
  if (ws_handshake_check(answer, key) != nullptr) return 0;
  const mg_str *given = mg_http_get_header(&answer, "Sec-WebSocket-Accept");
  if (!given || std::string(given->buf, given->len) != accept || mg_http_status(&answer) != 101) std::abort();
  return 0;
}
