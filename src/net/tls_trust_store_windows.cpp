// The CAs Windows trusts: the certificates of the system's ROOT store, each
// turned into PEM; or the bundle SSL_CERT_FILE names, as on other systems.
// A certificate the TLS library cannot read is left out: one such in the
// bundle would make it refuse the whole list.
// windows.h first: wincrypt.h builds on its types.
#include <windows.h>

#include <wincrypt.h>

#include <mbedtls/x509_crt.h>

#include <cstdlib>

#include "net/tls_trust_store.h"

namespace {

bool readable(const unsigned char *der, size_t length) {
  mbedtls_x509_crt parsed;
  mbedtls_x509_crt_init(&parsed);
  const bool ok = mbedtls_x509_crt_parse_der(&parsed, der, length) == 0;
  mbedtls_x509_crt_free(&parsed);
  return ok;
}

}  // namespace

const char *tls_trust_store_load(std::string &bundle) {
  const char *path = std::getenv("SSL_CERT_FILE");
  if (path && *path) return tls_trust_store_read_file(path, bundle);
  HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
  if (!store) return "the Windows ROOT certificate store";
  const size_t before = bundle.size();
  for (PCCERT_CONTEXT cert = CertEnumCertificatesInStore(store, nullptr); cert;
       cert = CertEnumCertificatesInStore(store, cert)) {
    if (!readable(cert->pbCertEncoded, cert->cbCertEncoded)) continue;
    DWORD length = 0;
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, nullptr,
                              &length))
      continue;
    std::string pem(length, '\0');
    if (!CryptBinaryToStringA(cert->pbCertEncoded, cert->cbCertEncoded, CRYPT_STRING_BASE64HEADER, pem.data(),
                              &length))
      continue;
    pem.resize(length);
    bundle += pem;
  }
  CertCloseStore(store, 0);
  return bundle.size() == before ? "the Windows ROOT certificate store" : nullptr;
}
