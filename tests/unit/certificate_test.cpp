// The receiver's own certificate, made with the platform's TLS library.
#include "receiver/setup/certificate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 32 bytes as "AB:CD:...": upper-case hex pairs joined by colons.
bool looks_like_fingerprint(const std::string &text) {
  // 32 pairs of digits with 31 colons between them make 95 characters, as the last pair has no
  // colon after it.
  if (text.size() != 32 * 3 - 1) return false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // Every third character, at index 2, 5, 8 and so on, must be a colon and the others hex
    // digits; lower-case letters fail.
    if (i % 3 == 2 ? c != ':' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

TEST(Certificate, MadeForItsNamesWithAFingerprint) {
  std::string certificate, key, other_certificate, other_key;
  // A null result means success; otherwise certificate_make returns something non-null, as for the
  // empty list of names below.
  ASSERT_EQ(certificate_make({"desk.lan", "10.0.0.2", "::1"}, certificate, key), nullptr);
  ASSERT_EQ(certificate_make({"desk.lan"}, other_certificate, other_key), nullptr);
  EXPECT_EQ(certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << certificate;
  EXPECT_NE(key.find("PRIVATE KEY-----"), std::string::npos);
  const std::string fingerprint = certificate_fingerprint(certificate);
  EXPECT_TRUE(looks_like_fingerprint(fingerprint)) << fingerprint;
  EXPECT_NE(certificate_fingerprint(other_certificate), fingerprint) << "a key and a serial of its own";
  // Text that is no certificate gives an empty fingerprint, even when it is well-formed PEM such
  // as the key.
  EXPECT_EQ(certificate_fingerprint(key), "");
  EXPECT_EQ(certificate_fingerprint("not a certificate"), "");
  std::string unused_certificate, unused_key;
  EXPECT_NE(certificate_make({}, unused_certificate, unused_key), nullptr);
}

}  // namespace
