#include "receiver/admission/access_token.h"

#include <cstdint>

#include "base/hex.h"
#include "base/os_random.h"

std::string access_token_new() {
  unsigned char bytes[16];
  if (!os_random(bytes, sizeof(bytes))) return {};
  return hex_text(bytes, sizeof(bytes));
}

bool access_token_matches(std::string_view token, std::string_view given) {
  if (token.empty() || given.size() != token.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(token[i] ^ given[i]);
  return differ == 0;
}

namespace {

// The query's token=, when it has one.
bool token_in_query(const mg_http_message &request, std::string_view &token) {
  const std::string_view query(request.query.buf, request.query.len);
  for (size_t at = 0; at <= query.size();) {
    const size_t end = std::min(query.find('&', at), query.size());
    const std::string_view pair = query.substr(at, end - at);
    if (pair.substr(0, 6) == "token=") {
      token = pair.substr(6);
      return true;
    }
    at = end + 1;
  }
  return false;
}

}  // namespace

std::string_view access_token_of(const mg_http_message &request) {
  std::string_view token;
  if (token_in_query(request, token)) return token;
  const std::string_view path(request.uri.buf, request.uri.len);
  return path.empty() ? path : path.substr(1);
}

std::string_view access_token_of_page(const mg_http_message &request) {
  std::string_view token;
  if (token_in_query(request, token)) return token;
  const mg_str *cookies = mg_http_get_header(const_cast<mg_http_message *>(&request), "Cookie");
  if (!cookies) return {};
  const mg_str value = mg_http_get_header_var(*cookies, mg_str(access_token_cookie));
  return std::string_view(value.buf, value.len);
}

bool access_peer_is_loopback(const mg_addr &peer) {
  if (!peer.is_ip6) return peer.addr.ip[0] == 127;
  static constexpr uint8_t loopback6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  static constexpr uint8_t mapped4[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
  bool is_loopback6 = true, is_mapped = true;
  for (size_t i = 0; i < 16; ++i) is_loopback6 &= peer.addr.ip[i] == loopback6[i];
  for (size_t i = 0; i < 12; ++i) is_mapped &= peer.addr.ip[i] == mapped4[i];
  return is_loopback6 || (is_mapped && peer.addr.ip[12] == 127);
}

bool access_token_valid(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (text.size() != 32) return false;
  for (const char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}
