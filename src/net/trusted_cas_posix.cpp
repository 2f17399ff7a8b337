// The bundle OpenSSL trusts by default.
#include "net/trusted_cas.h"

#include <openssl/x509.h>

#include <cstdio>
#include <cstdlib>

const char *trusted_cas_load(std::string &bundle) {
  const char *path = std::getenv(X509_get_default_cert_file_env());
  if (!path || !*path) path = X509_get_default_cert_file();
  FILE *file = std::fopen(path, "rb");
  if (!file) return path;
  char chunk[16384];
  size_t n;
  const size_t before = bundle.size();
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bundle.append(chunk, n);
  std::fclose(file);
  return bundle.size() == before ? path : nullptr;
}
