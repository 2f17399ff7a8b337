// The certificate with mbedTLS, the TLS library of the Windows build.
#include "receiver/setup/certificate.h"

// winsock2.h first: ws2tcpip.h builds on its types.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <mbedtls/ecp.h>
#include <mbedtls/oid.h>
#include <mbedtls/pk.h>
#include <mbedtls/platform_util.h>
#include <mbedtls/sha256.h>
#include <mbedtls/x509_crt.h>

#include <ctime>
#include <vector>

#include "base/hex.h"
#include "base/os_random.h"

namespace {

int random_bytes(void *, unsigned char *output, size_t size) { return os_random(output, size) ? 0 : -1; }

// A name as a SAN entry: its bytes, as an IP address or a DNS name.
struct alternative {
  unsigned char address[16];
  mbedtls_x509_san_list entry{};
};

void fill(alternative &a, const std::string &name) {
  a.entry.node.type = MBEDTLS_X509_SAN_DNS_NAME;
  a.entry.node.san.unstructured_name.p = reinterpret_cast<unsigned char *>(const_cast<char *>(name.data()));
  a.entry.node.san.unstructured_name.len = name.size();
  size_t size = 0;
  if (InetPtonA(AF_INET, name.c_str(), a.address) == 1)
    size = 4;
  else if (InetPtonA(AF_INET6, name.c_str(), a.address) == 1)
    size = 16;
  if (!size) return;
  a.entry.node.type = MBEDTLS_X509_SAN_IP_ADDRESS;
  a.entry.node.san.unstructured_name.p = a.address;
  a.entry.node.san.unstructured_name.len = size;
}

void utc(char (&text)[16], std::time_t when) {
  std::tm parts{};
  gmtime_s(&parts, &when);
  std::strftime(text, sizeof(text), "%Y%m%d%H%M%S", &parts);
}

}  // namespace

const char *certificate_make(const std::vector<std::string> &names, std::string &certificate_pem,
                             std::string &key_pem) {
  if (names.empty()) return "no name to make it for";
  mbedtls_pk_context key;
  mbedtls_pk_init(&key);
  mbedtls_x509write_cert certificate;
  mbedtls_x509write_crt_init(&certificate);
  std::vector<alternative> alternatives(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    fill(alternatives[i], names[i]);
    alternatives[i].entry.next = i + 1 < names.size() ? &alternatives[i + 1].entry : nullptr;
  }
  unsigned char serial[16];
  const bool have_serial = os_random(serial, sizeof(serial));
  serial[0] &= 0x7f;  // a positive number
  const std::time_t now = std::time(nullptr);
  char not_before[16], not_after[16];
  utc(not_before, now - 3600);
  utc(not_after, now + 10L * 365 * 24 * 3600);
  const std::string subject = "O=cv_receiver,CN=" + names[0];
  static const unsigned char server_auth[] = MBEDTLS_OID_SERVER_AUTH;
  mbedtls_asn1_sequence usage{};
  usage.buf.tag = MBEDTLS_ASN1_OID;
  usage.buf.p = const_cast<unsigned char *>(server_auth);
  usage.buf.len = sizeof(server_auth) - 1;
  unsigned char buffer[4096];
  const bool made =
      have_serial && mbedtls_pk_setup(&key, mbedtls_pk_info_from_type(MBEDTLS_PK_ECKEY)) == 0 &&
      mbedtls_ecp_gen_key(MBEDTLS_ECP_DP_SECP256R1, mbedtls_pk_ec(key), random_bytes, nullptr) == 0 &&
      mbedtls_x509write_crt_set_serial_raw(&certificate, serial, sizeof(serial)) == 0 &&
      mbedtls_x509write_crt_set_validity(&certificate, not_before, not_after) == 0 &&
      mbedtls_x509write_crt_set_subject_name(&certificate, subject.c_str()) == 0 &&
      mbedtls_x509write_crt_set_issuer_name(&certificate, subject.c_str()) == 0 &&
      (mbedtls_x509write_crt_set_subject_key(&certificate, &key),
       mbedtls_x509write_crt_set_issuer_key(&certificate, &key),
       mbedtls_x509write_crt_set_md_alg(&certificate, MBEDTLS_MD_SHA256), true) &&
      mbedtls_x509write_crt_set_basic_constraints(&certificate, 1, 0) == 0 &&
      mbedtls_x509write_crt_set_key_usage(
          &certificate, MBEDTLS_X509_KU_DIGITAL_SIGNATURE | MBEDTLS_X509_KU_KEY_CERT_SIGN) == 0 &&
      mbedtls_x509write_crt_set_ext_key_usage(&certificate, &usage) == 0 &&
      mbedtls_x509write_crt_set_subject_key_identifier(&certificate) == 0 &&
      mbedtls_x509write_crt_set_subject_alternative_name(&certificate, &alternatives[0].entry) == 0 &&
      mbedtls_x509write_crt_pem(&certificate, buffer, sizeof(buffer), random_bytes, nullptr) == 0;
  if (made) certificate_pem = reinterpret_cast<const char *>(buffer);
  const bool key_written = made && mbedtls_pk_write_key_pem(&key, buffer, sizeof(buffer)) == 0;
  if (key_written) key_pem = reinterpret_cast<const char *>(buffer);
  mbedtls_platform_zeroize(buffer, sizeof(buffer));
  mbedtls_x509write_crt_free(&certificate);
  mbedtls_pk_free(&key);
  return key_written ? nullptr : "the TLS library could not make the certificate";
}

std::string certificate_fingerprint(const std::string &certificate_pem) {
  mbedtls_x509_crt certificate;
  mbedtls_x509_crt_init(&certificate);
  std::string text;
  if (mbedtls_x509_crt_parse(&certificate, reinterpret_cast<const unsigned char *>(certificate_pem.c_str()),
                             certificate_pem.size() + 1) == 0) {
    unsigned char digest[32];
    if (mbedtls_sha256(certificate.raw.p, certificate.raw.len, digest, 0) == 0)
      text = hex_text(digest, sizeof(digest), true, ':');
  }
  mbedtls_x509_crt_free(&certificate);
  return text;
}

const char *certificate_check_pair(const std::string &certificate_pem, const std::string &key_pem) {
  mbedtls_x509_crt certificate;
  mbedtls_pk_context key;
  mbedtls_x509_crt_init(&certificate);
  mbedtls_pk_init(&key);
  const char *problem = nullptr;
  if (mbedtls_x509_crt_parse(&certificate, reinterpret_cast<const unsigned char *>(certificate_pem.c_str()),
                             certificate_pem.size() + 1) != 0)
    problem = "the certificate is no PEM certificate";
  else if (mbedtls_pk_parse_key(&key, reinterpret_cast<const unsigned char *>(key_pem.c_str()),
                                key_pem.size() + 1, nullptr, 0, random_bytes, nullptr) != 0)
    problem = "the key is no PEM private key (or needs a passphrase)";
  else if (mbedtls_pk_check_pair(&certificate.pk, &key, random_bytes, nullptr) != 0)
    problem = "the key is not the certificate's";
  mbedtls_pk_free(&key);
  mbedtls_x509_crt_free(&certificate);
  return problem;
}

std::vector<std::string> certificate_names(const std::string &certificate_pem) {
  std::vector<std::string> names;
  mbedtls_x509_crt certificate;
  mbedtls_x509_crt_init(&certificate);
  if (mbedtls_x509_crt_parse(&certificate, reinterpret_cast<const unsigned char *>(certificate_pem.c_str()),
                             certificate_pem.size() + 1) == 0) {
    for (const mbedtls_x509_sequence *at = &certificate.subject_alt_names; at && at->buf.p; at = at->next) {
      mbedtls_x509_subject_alternative_name name;
      if (mbedtls_x509_parse_subject_alt_name(&at->buf, &name) != 0) continue;
      const mbedtls_x509_buf &data = name.san.unstructured_name;
      if (name.type == MBEDTLS_X509_SAN_DNS_NAME) {
        names.emplace_back(reinterpret_cast<const char *>(data.p), data.len);
      } else if (name.type == MBEDTLS_X509_SAN_IP_ADDRESS && (data.len == 4 || data.len == 16)) {
        char text[INET6_ADDRSTRLEN] = {};
        if (InetNtopA(data.len == 4 ? AF_INET : AF_INET6, data.p, text, sizeof(text)))
          names.emplace_back(text);
      }
      mbedtls_x509_free_subject_alt_name(&name);
    }
  }
  mbedtls_x509_crt_free(&certificate);
  return names;
}
