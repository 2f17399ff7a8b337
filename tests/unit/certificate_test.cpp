// The receiver's own certificate, made with the platform's TLS library.
#include "receiver/certificate.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

TEST(Certificate, MadeForItsNamesWithAFingerprint) {
  std::string certificate, key, other_certificate, other_key;
  ASSERT_EQ(certificate_make({"desk.lan", "10.0.0.2", "::1"}, certificate, key), nullptr);
  ASSERT_EQ(certificate_make({"desk.lan"}, other_certificate, other_key), nullptr);
  EXPECT_EQ(certificate.rfind("-----BEGIN CERTIFICATE-----", 0), 0u) << certificate;
  EXPECT_NE(key.find("PRIVATE KEY-----"), std::string::npos);
  const std::string fingerprint = certificate_fingerprint(certificate);
  EXPECT_TRUE(std::regex_match(fingerprint, std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}"))) << fingerprint;
  EXPECT_NE(certificate_fingerprint(other_certificate), fingerprint) << "a key and a serial of its own";
  EXPECT_EQ(certificate_fingerprint(key), "");
  EXPECT_EQ(certificate_fingerprint("not a certificate"), "");
  std::string unused_certificate, unused_key;
  EXPECT_NE(certificate_make({}, unused_certificate, unused_key), nullptr);
}

}  // namespace
