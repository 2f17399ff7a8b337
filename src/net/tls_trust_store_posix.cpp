// The bundle OpenSSL trusts by default.
#include "net/tls_trust_store.h"

#include <openssl/x509.h>

#include <cstdlib>

const char *tls_trust_store_load(std::string &bundle) {
  const char *path = std::getenv(X509_get_default_cert_file_env());
  if (!path || !*path) path = X509_get_default_cert_file();
  return tls_trust_store_read_file(path, bundle);
}
