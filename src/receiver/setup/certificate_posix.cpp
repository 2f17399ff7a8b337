// The certificate with OpenSSL, the TLS library of the POSIX build.
#include "receiver/setup/certificate.h"

#include <arpa/inet.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

#include "base/hex.h"
#include "base/os_random.h"

namespace {

template <typename T, void (*Free)(T *)>
struct freer {
  void operator()(T *p) const { Free(p); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, freer<EVP_PKEY, EVP_PKEY_free>>;
using x509_ptr = std::unique_ptr<X509, freer<X509, X509_free>>;
using bio_ptr = std::unique_ptr<BIO, freer<BIO, BIO_free_all>>;

bool is_address(const std::string &name) {
  unsigned char address[16];
  return inet_pton(AF_INET, name.c_str(), address) == 1 || inet_pton(AF_INET6, name.c_str(), address) == 1;
}

bool add_extension(X509 *certificate, int nid, const std::string &value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION *extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
  if (!extension) return false;
  const bool added = X509_add_ext(certificate, extension, -1) == 1;
  X509_EXTENSION_free(extension);
  return added;
}

std::string pem_of(BIO *bio) {
  char *data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  return size > 0 ? std::string(data, static_cast<size_t>(size)) : std::string();
}

}  // namespace

const char *certificate_make(const std::vector<std::string> &names, std::string &certificate_pem,
                             std::string &key_pem) {
  if (names.empty()) return "no name to make it for";
  key_ptr key(EVP_EC_gen("P-256"));
  x509_ptr certificate(X509_new());
  if (!key || !certificate) return "the TLS library could not make a key";
  unsigned char serial[16];
  if (!os_random(serial, sizeof(serial))) return "the system gave no random bytes";
  serial[0] &= 0x7f;  // a positive number
  BIGNUM *number = BN_bin2bn(serial, sizeof(serial), nullptr);
  const bool serial_set = number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(certificate.get()));
  BN_free(number);
  X509_NAME *subject = X509_get_subject_name(certificate.get());
  std::string alternatives;
  for (const std::string &name : names)
    alternatives += (alternatives.empty() ? "" : ",") + std::string(is_address(name) ? "IP:" : "DNS:") + name;
  const bool made =
      serial_set && X509_set_version(certificate.get(), 2) &&
      X509_gmtime_adj(X509_getm_notBefore(certificate.get()), -3600) &&
      X509_gmtime_adj(X509_getm_notAfter(certificate.get()), 10L * 365 * 24 * 3600) &&
      X509_set_pubkey(certificate.get(), key.get()) &&
      X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char *>("cv_receiver"), -1, -1, 0) &&
      X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_UTF8,
                                 reinterpret_cast<const unsigned char *>(names[0].c_str()), -1, -1, 0) &&
      X509_set_issuer_name(certificate.get(), subject) &&
      add_extension(certificate.get(), NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
      add_extension(certificate.get(), NID_key_usage, "critical,digitalSignature,keyCertSign") &&
      add_extension(certificate.get(), NID_ext_key_usage, "serverAuth") &&
      add_extension(certificate.get(), NID_subject_key_identifier, "hash") &&
      add_extension(certificate.get(), NID_subject_alt_name, alternatives) &&
      X509_sign(certificate.get(), key.get(), EVP_sha256()) > 0;
  if (!made) return "the TLS library could not make the certificate";
  bio_ptr certificate_bio(BIO_new(BIO_s_mem())), key_bio(BIO_new(BIO_s_mem()));
  if (!certificate_bio || !key_bio || !PEM_write_bio_X509(certificate_bio.get(), certificate.get()) ||
      !PEM_write_bio_PrivateKey(key_bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr))
    return "the TLS library could not write the certificate";
  certificate_pem = pem_of(certificate_bio.get());
  key_pem = pem_of(key_bio.get());
  return nullptr;
}

std::string certificate_fingerprint(const std::string &certificate_pem) {
  bio_ptr bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
  x509_ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!certificate || !X509_digest(certificate.get(), EVP_sha256(), digest, &size)) return {};
  return hex_text(digest, size, true, ':');
}

const char *certificate_check_pair(const std::string &certificate_pem, const std::string &key_pem) {
  bio_ptr certificate_bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
  bio_ptr key_bio(BIO_new_mem_buf(key_pem.data(), static_cast<int>(key_pem.size())));
  x509_ptr certificate(certificate_bio ? PEM_read_bio_X509(certificate_bio.get(), nullptr, nullptr, nullptr)
                                       : nullptr);
  if (!certificate) return "the certificate is no PEM certificate";
  key_ptr key(key_bio ? PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!key) return "the key is no PEM private key (or needs a passphrase)";
  if (X509_check_private_key(certificate.get(), key.get()) != 1) return "the key is not the certificate's";
  return nullptr;
}

std::vector<std::string> certificate_names(const std::string &certificate_pem) {
  std::vector<std::string> names;
  bio_ptr bio(BIO_new_mem_buf(certificate_pem.data(), static_cast<int>(certificate_pem.size())));
  x509_ptr certificate(bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
  if (!certificate) return names;
  auto *alternatives = static_cast<GENERAL_NAMES *>(
      X509_get_ext_d2i(certificate.get(), NID_subject_alt_name, nullptr, nullptr));
  for (int i = 0; alternatives && i < sk_GENERAL_NAME_num(alternatives); ++i) {
    const GENERAL_NAME *name = sk_GENERAL_NAME_value(alternatives, i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING *text = name->d.dNSName;
      names.emplace_back(reinterpret_cast<const char *>(ASN1_STRING_get0_data(text)),
                         static_cast<size_t>(ASN1_STRING_length(text)));
    } else if (name->type == GEN_IPADD) {
      const ASN1_STRING *bytes = name->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int family = ASN1_STRING_length(bytes) == 4 ? AF_INET : AF_INET6;
      if (ASN1_STRING_length(bytes) == 4 || ASN1_STRING_length(bytes) == 16)
        if (inet_ntop(family, ASN1_STRING_get0_data(bytes), text, sizeof(text))) names.emplace_back(text);
    }
  }
  GENERAL_NAMES_free(alternatives);
  return names;
}
