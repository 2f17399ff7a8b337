// The bundle OpenSSL trusts by default.
#include "net/trusted_cas.h"

#include <openssl/x509.h>

#include <cstdlib>

const char *trusted_cas_load(std::string &bundle) {
  const char *path = std::getenv(X509_get_default_cert_file_env());
  // A variable that is set but empty counts as unset; OpenSSL's built-in path is used then.
  if (!path || !*path) path = X509_get_default_cert_file();
  return trusted_cas_read_file(path, bundle);
}
