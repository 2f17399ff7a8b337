// Names of the virtual key codes the server reads, for display.
#pragma once

#include <cstdint>

/** The key's name without its VC_ prefix ("A", "SHIFT_L"); null when unnamed. */
const char *key_name(uint16_t code);
