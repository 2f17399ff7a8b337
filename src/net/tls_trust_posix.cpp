// The prepared CAs with OpenSSL: one certificate store, shared by every
// connection's handshake.
#include "net/tls_trust.h"

#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {

X509_STORE *store = nullptr;

}  // namespace

bool tls_trust_prepare(const std::string &bundle) {
  X509_STORE_free(store);
  store = X509_STORE_new();
  BIO *bio = BIO_new_mem_buf(bundle.data(), static_cast<int>(bundle.size()));
  STACK_OF(X509_INFO) *items = bio ? PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr) : nullptr;
  int added = 0;
  for (int i = 0; items && i < sk_X509_INFO_num(items); ++i) {
    X509_INFO *item = sk_X509_INFO_value(items, i);
    if (item->x509 && X509_STORE_add_cert(store, item->x509) == 1) ++added;
  }
  sk_X509_INFO_pop_free(items, X509_INFO_free);
  BIO_free(bio);
  return added > 0;
}

void tls_trust_start(mg_connection *connection, const std::string &host) {
  mg_tls_opts options{};
  options.name = mg_str_n(host.data(), host.size());
  mg_tls_init(connection, &options);
  auto *tls = static_cast<mg_tls *>(connection->tls);
  if (!tls || !tls->ssl) return;  // mongoose has reported why
  SSL_set1_verify_cert_store(tls->ssl, store);
  SSL_set_verify(tls->ssl, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
  // The name is checked with the chain (mongoose set it with SSL_set1_host,
  // which takes addresses too); mongoose's own later look at it, made for a
  // connection without CAs, knows host names only.
  tls->check_name = false;
}
