// The virtual key codes the server reads, by name.
#pragma once

#include <cstdint>

#include "wire/key_list.h"

/** The codes as constants: wire_key_A is 0x30. */
enum wire_key : uint16_t {
#define CV_WIRE_KEY_CONSTANT(name, code) wire_key_##name = code,
  CV_WIRE_KEYS(CV_WIRE_KEY_CONSTANT)
#undef CV_WIRE_KEY_CONSTANT
};

/** The key's name without its VC_ prefix ("A", "SHIFT_L"); null when the code has none. */
const char *wire_key_name(uint16_t code);
