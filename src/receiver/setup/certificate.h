// The receiver's own TLS certificate, for wss:// without one of the user's:
// self-signed, for the names a client may reach it by.
#pragma once

#include <string>
#include <vector>

/**
 * Makes a self-signed certificate (an EC P-256 key, SHA-256, ten years)
 * for names: host names and IP address literals, the first its common
 * name. It is its own authority, so a client trusts it by having it in its
 * CA file (SSL_CERT_FILE).
 * \returns null, or a static text saying what failed.
 */
const char *certificate_make(const std::vector<std::string> &names, std::string &certificate_pem,
                             std::string &key_pem);

/** The SHA-256 fingerprint of the certificate in PEM, as "AB:CD:..."; "" when it is none. */
std::string certificate_fingerprint(const std::string &certificate_pem);

/**
 * Whether key_pem is a private key that loads and is the certificate's.
 * \returns null, or a static text saying what is wrong.
 */
const char *certificate_check_pair(const std::string &certificate_pem, const std::string &key_pem);

/** The names (DNS names and IP addresses) the certificate is for; none when it is no certificate. */
std::vector<std::string> certificate_names(const std::string &certificate_pem);
