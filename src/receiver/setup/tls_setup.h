// wss://: the user's certificate and key (--cert, --key), or one of the
// receiver's own, made for the names and addresses a client may reach it
// by and kept in the state directory. Either pair is checked as it starts
// (the key loads and is the certificate's); a broken pair of its own is
// made anew with a line, a broken pair of the user's is an error. Its own
// certificate for a receiver on every address names the machine's
// addresses, and is made anew, with a line, when they change.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "net/ws_address.h"

/** How often the machine's addresses are looked at while it runs. */
inline constexpr uint64_t tls_addresses_interval_ms = 5000;

/**
 * Sets up TLS for the wss:// listeners at addresses (one or more; its own
 * certificate is named after the first). \returns false, its line said,
 * when it cannot.
 */
bool tls_setup(const std::vector<ws_address> &addresses, const char *certificate_path, const char *key_path);

/** The certificate's path (the user's or its own) once set up; "" before. */
std::string tls_certificate_path();

/** From the loop: its own certificate made anew once the machine's addresses no longer match it. */
void tls_tick(uint64_t now_ms);
