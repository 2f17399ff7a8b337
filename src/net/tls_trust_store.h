// The certificate authorities a wss:// server's certificate must chain to.
#pragma once

#include <string>

/**
 * Appends the system's trusted CAs, as PEM, to bundle; SSL_CERT_FILE names
 * another bundle to use instead.
 * \returns null on success, otherwise where the CAs should have come from.
 */
const char *tls_trust_store_load(std::string &bundle);

/**
 * Appends the PEM bundle in the file at path to bundle.
 * \returns null on success, otherwise path: it could not be read or is empty.
 */
const char *tls_trust_store_read_file(const char *path, std::string &bundle);
