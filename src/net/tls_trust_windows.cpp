// The prepared CAs with mbedTLS: one parsed chain, shared by every
// connection's configuration.
#include "net/tls_trust.h"

#include <mbedtls/ssl.h>
#include <mbedtls/x509_crt.h>

namespace {

mbedtls_x509_crt chain;
bool chain_made = false;

}  // namespace

bool tls_trust_prepare(const std::string &bundle) {
  if (chain_made) mbedtls_x509_crt_free(&chain);
  mbedtls_x509_crt_init(&chain);
  chain_made = true;
  // The length counts the terminating zero, as mbedTLS wants for PEM; a
  // positive result is the number of certificates it could not read.
  const int result = mbedtls_x509_crt_parse(&chain, reinterpret_cast<const unsigned char *>(bundle.c_str()),
                                            bundle.size() + 1);
  return result >= 0 && chain.version != 0;
}

void tls_trust_start(mg_connection *connection, const std::string &host) {
  mg_tls_opts options{};
  options.name = mg_str_n(host.data(), host.size());
  mg_tls_init(connection, &options);
  auto *tls = static_cast<mg_tls *>(connection->tls);
  if (!tls) return;  // mongoose has reported why
  // The configuration is read during the handshake, which has not begun.
  mbedtls_ssl_conf_ca_chain(&tls->conf, &chain, nullptr);
  mbedtls_ssl_conf_authmode(&tls->conf, MBEDTLS_SSL_VERIFY_REQUIRED);
  tls->check_name = false;  // checked with the chain: the host name was set
}
