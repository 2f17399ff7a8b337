/*
 * Turns the error text mongoose reports into a sentence for the console. The text is compared with
 * known strings and prefixes in turn, and the first match returns; text that matches none comes
 * back unchanged. Two cases need the connection as well: a refused upgrade is read from its
 * receive buffer, and a client's TLS failure is explained by tls_failure_reason.
 */
#include "net/net_failure.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool starts_with(const char *text, const char *prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

}  // namespace

std::string net_failure_words(mg_connection *connection, const char *text, const char *peer) {
  char words[320];
  if (std::strcmp(text, "MG_MAX_RECV_SIZE") == 0) {
    // The division rounds down to whole megabytes: a limit of 2.5 MB would be shown as 2.
    std::snprintf(words, sizeof(words), "the %s sent a message over %lu MB, more than is taken", peer,
                  static_cast<unsigned long>(MG_MAX_RECV_SIZE / (1024 * 1024)));
    return words;
  }
  if (std::strcmp(text, "not http") == 0) {
    std::snprintf(words, sizeof(words), "the %s's answer is not HTTP", peer);
    return words;
  }
  // The opcode is the number after the prefix: "unknown WS op 3" gives 3. atoi gives 0 when no
  // digits follow.
  if (starts_with(text, "unknown WS op ")) {
    std::snprintf(words, sizeof(words), "the %s sent a WebSocket frame of an unknown kind (opcode %d)", peer,
                  std::atoi(text + std::strlen("unknown WS op ")));
    return words;
  }
  if (starts_with(text, "invalid WS fragment sequence")) {
    std::snprintf(words, sizeof(words), "the %s sent the parts of a WebSocket message out of order", peer);
    return words;
  }
  // A server that answered the upgrade with anything but 101: its status,
  // still in the connection's buffer.
  if (std::strcmp(text, "ws handshake error") == 0) {
    // A result of 0 means the headers are incomplete and a negative one that they are malformed;
    // in both cases there is no status to show.
    mg_http_message answer{};
    if (mg_http_parse(reinterpret_cast<const char *>(connection->recv.buf), connection->recv.len, &answer) <=
        0)
      return "the server did not switch to WebSocket";
    const int status = mg_http_status(&answer);
    // mongoose parses a status line into a request's fields, so proto holds the reason phrase:
    // "Forbidden" in "HTTP/1.1 403 Forbidden". It has no terminating zero, hence the explicit
    // length, capped at 40.
    std::snprintf(words, sizeof(words), "the server refused the WebSocket upgrade with %d %.*s%s", status,
                  static_cast<int>(answer.proto.len < 40 ? answer.proto.len : 40), answer.proto.buf,
                  status == 403
                      ? " (a cv_receiver on another machine wants the token it printed, at the end of "
                        "the address: ws://host:port/<token>)"
                      : "");
    return words;
  }
  // OpenSSL's and mbedTLS's handshake failures, as mongoose words them.
  if (starts_with(text, "tls hs:") || starts_with(text, "TLS handshake:") ||
      starts_with(text, "failed to verify hostname")) {
    // The TLS library's verdict is the client's; a server knows only that
    // the client broke the handshake off.
    if (!connection->is_client)
      return "the TLS handshake failed (a client that does not trust this receiver's certificate, or speaks "
             "no TLS)";
    return "the TLS handshake failed: " + tls_failure_reason(connection);
  }
  return text;
}
