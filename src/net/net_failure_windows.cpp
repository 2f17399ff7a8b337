// mbedTLS's view of a failed handshake.
#include <mbedtls/ssl.h>
#include <mbedtls/x509.h>

#include "net/net_failure.h"

std::string tls_failure_reason(mg_connection *connection) {
  auto *tls = static_cast<mg_tls *>(connection->tls);
  if (!tls) return "the connection ended during it";
  const uint32_t flags = mbedtls_ssl_get_verify_result(&tls->ssl);
  // The result is a bit mask: 0 when the check passed, all bits set when there is no result
  // because the handshake ended too early.
  if (flags != 0 && flags != static_cast<uint32_t>(-1)) {
    // A wrong name is reported ahead of any other flag set with it.
    if (flags & MBEDTLS_X509_BADCERT_CN_MISMATCH) return "the server's certificate is for another name";
    char why[256] = "";
    mbedtls_x509_crt_verify_info(why, sizeof(why), "", flags & ~MBEDTLS_X509_BADCERT_CN_MISMATCH);
    // mbedTLS writes one line per problem. Trimming the end and replacing the inner line ends
    // turns "A\nB\n" into "A;B".
    std::string reason = why;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    for (char &c : reason)
      if (c == '\n') c = ';';
    return "the server's certificate is not trusted (" + reason + ")";
  }
  if (!mbedtls_ssl_get_peer_cert(&tls->ssl)) return "no TLS answered on that port (is it a ws:// server?)";
  return "the server broke it off";
}

bool tls_server_sent_certificate(mg_connection *connection) {
  auto *tls = static_cast<mg_tls *>(connection->tls);
  return tls && mbedtls_ssl_get_peer_cert(&tls->ssl);
}
