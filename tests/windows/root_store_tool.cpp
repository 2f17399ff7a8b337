// root_store_tool: adds a PEM certificate to the ROOT store of the Windows
// system it runs on (a wine prefix, for the tests), or removes it again.
//   root_store_tool add|remove <certificate.pem>
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

int main(int argc, char **argv) {
  if (argc != 3 || (std::strcmp(argv[1], "add") != 0 && std::strcmp(argv[1], "remove") != 0)) {
    std::fprintf(stderr, "usage: root_store_tool add|remove <certificate.pem>\n");
    return 2;
  }
  std::ifstream file(argv[2], std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  const std::string pem = text.str();
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr)) {
    std::fprintf(stderr, "root_store_tool: %s holds no PEM certificate\n", argv[2]);
    return 1;
  }
  std::string der(size, '\0');
  CryptStringToBinaryA(pem.c_str(), 0, CRYPT_STRING_BASE64HEADER, reinterpret_cast<BYTE *>(der.data()), &size,
                       nullptr, nullptr);
  HCERTSTORE store = CertOpenSystemStoreA(0, "ROOT");
  if (!store) return 1;
  const auto *bytes = reinterpret_cast<const BYTE *>(der.data());
  bool ok = true;
  if (std::strcmp(argv[1], "add") == 0) {
    ok = CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes, size,
                                          CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE;
  } else {
    // Every copy of it; each delete frees the context it is given.
    PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, bytes, size);
    while (PCCERT_CONTEXT found =
               CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr))
      ok = CertDeleteCertificateFromStore(found) != FALSE && ok;
    CertFreeCertificateContext(wanted);
  }
  CertCloseStore(store, 0);
  return ok ? 0 : 1;
}
