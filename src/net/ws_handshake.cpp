/*
 * Builds the client's side of the WebSocket opening handshake and checks the server's answer. The
 * key from ws_handshake_key goes into the request, and ws_handshake_check derives from the same
 * key the accept value the server has to send back. Nothing is stored here, so the caller must
 * keep the key until the answer has been checked.
 */
#include "net/ws_handshake.h"

#include <string_view>

namespace {

// RFC 6455 section 1.3: the GUID every accept value is derived with.
constexpr const char *accept_guid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

bool equals_ignoring_case(mg_str text, const char *word) { return mg_strcasecmp(text, mg_str(word)) == 0; }

// True when the comma-separated header value lists token, in any case.
bool has_token(const mg_str *value, const char *token) {
  if (!value) return false;
  // mg_span cuts off the part before the next comma and moves rest past it; only these views
  // change, not the header. "keep-alive, Upgrade" gives "keep-alive", then "Upgrade" once trimmed.
  mg_str rest = *value, item;
  while (mg_span(rest, &item, &rest, ',')) {
    while (item.len > 0 && (item.buf[0] == ' ' || item.buf[0] == '\t')) ++item.buf, --item.len;
    while (item.len > 0 && (item.buf[item.len - 1] == ' ' || item.buf[item.len - 1] == '\t')) --item.len;
    if (equals_ignoring_case(item, token)) return true;
  }
  return false;
}

std::string base64(const unsigned char *bytes, size_t n) {
  // Room for 45 input bytes at most: they become 60 characters and a terminating zero. The callers
  // pass 16 and 20 bytes, which make 24 and 28 characters.
  char text[64];
  const size_t length = mg_base64_encode(bytes, n, text, sizeof(text));
  return std::string(text, length);
}

}  // namespace

std::string ws_handshake_key() {
  unsigned char nonce[16];
  mg_random(nonce, sizeof(nonce));
  return base64(nonce, sizeof(nonce));
}

std::string ws_handshake_accept(const std::string &key) {
  // The hash covers the key's base64 text as sent, not the 16 bytes it stands for.
  const std::string input = key + accept_guid;
  mg_sha1_ctx sha1;
  unsigned char digest[20];
  mg_sha1_init(&sha1);
  mg_sha1_update(&sha1, reinterpret_cast<const unsigned char *>(input.data()), input.size());
  mg_sha1_final(digest, &sha1);
  return base64(digest, sizeof(digest));
}

std::string ws_handshake_request(const ws_address &address, const std::string &key) {
  // ws_address_parse strips the brackets and cuts other hosts at their first colon, so a colon
  // here means an IPv6 literal. The Host header needs the brackets back: "::1" with port 81
  // becomes "[::1]:81".
  const bool literal6 = address.host.find(':') != std::string::npos;
  std::string host = literal6 ? "[" + address.host + "]" : address.host;
  if (address.port != (address.tls ? "443" : "80")) host += ":" + address.port;
  // Target and host go in as they are. This relies on ws_address_parse having refused control
  // characters: a line end in either would break the request apart.
  return "GET " + address.target + " HTTP/1.1\r\n" + "Host: " + host +
         "\r\n"
         "Upgrade: websocket\r\n"
         "Connection: Upgrade\r\n"
         "Sec-WebSocket-Version: 13\r\n"
         "Sec-WebSocket-Key: " +
         key + "\r\n\r\n";
}

const char *ws_handshake_check(const mg_http_message &answer, const std::string &key) {
  auto &message = const_cast<mg_http_message &>(answer);  // mongoose's lookups take no const
  // mongoose parses a status line into a request's fields: "HTTP/1.1 101 Switching Protocols" has
  // the method "HTTP/1.1" and the uri "101".
  const mg_str version = answer.method;
  // The length is tested first, as the checks after it read all eight bytes.
  if (version.len != 8 || !equals_ignoring_case(mg_str_n(version.buf, 7), "HTTP/1.") ||
      version.buf[7] < '0' || version.buf[7] > '9')
    return "the server's answer is not HTTP/1.x";
  if (answer.uri.len != 3 || std::string_view(answer.uri.buf, 3) != "101")
    return "the server did not switch to WebSocket (status is not 101)";
  if (!has_token(mg_http_get_header(&message, "Upgrade"), "websocket"))
    return "the server's answer lacks \"Upgrade: websocket\"";
  if (!has_token(mg_http_get_header(&message, "Connection"), "upgrade"))
    return "the server's answer lacks \"Connection: Upgrade\"";
  const mg_str *accept = mg_http_get_header(&message, "Sec-WebSocket-Accept");
  if (!accept) return "the server's answer lacks Sec-WebSocket-Accept";
  // Compared exactly, unlike the tokens above, because case matters in base64.
  if (std::string_view(accept->buf, accept->len) != ws_handshake_accept(key))
    return "the server's Sec-WebSocket-Accept does not match the request's key";
  // The request offers neither, so an answer naming one would commit the connection to something
  // the client never proposed.
  if (mg_http_get_header(&message, "Sec-WebSocket-Extensions") ||
      mg_http_get_header(&message, "Sec-WebSocket-Protocol"))
    return "the server chose an extension or subprotocol the client did not ask for";
  return nullptr;
}
