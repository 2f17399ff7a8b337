// Bytes written as hexadecimal digits, for tokens and fingerprints.
#pragma once

#include <cstddef>
#include <string>

/**
 * Two digits per byte, lower case ("3f0c") or upper case; with a separator,
 * it stands between the bytes ("3F:0C").
 */
std::string hex_text(const unsigned char *bytes, size_t size, bool upper = false, char separator = 0);
