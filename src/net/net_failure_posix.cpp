// OpenSSL's view of a failed handshake.
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "net/net_failure.h"

std::string tls_failure_reason(mg_connection *connection) {
  const auto *tls = static_cast<const mg_tls *>(connection->tls);
  if (!tls || !tls->ssl) return "the connection ended during it";
  // Read before the peer certificate is looked at: OpenSSL also reports X509_V_OK when the peer
  // presented no certificate, so that value alone does not show that TLS was spoken.
  const long verified = SSL_get_verify_result(tls->ssl);
  if (verified == X509_V_ERR_HOSTNAME_MISMATCH || verified == X509_V_ERR_IP_ADDRESS_MISMATCH)
    return "the server's certificate is for another name";
  if (verified != X509_V_OK)
    return std::string("the server's certificate is not trusted (") +
           X509_verify_cert_error_string(verified) + ")";
  // The get0 form takes no reference, so there is nothing to free.
  if (!SSL_get0_peer_certificate(tls->ssl)) return "no TLS answered on that port (is it a ws:// server?)";
  return "the server broke it off";
}

bool tls_server_sent_certificate(mg_connection *connection) {
  const auto *tls = static_cast<const mg_tls *>(connection->tls);
  return tls && tls->ssl && SSL_get0_peer_certificate(tls->ssl);
}
