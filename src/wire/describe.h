// One event of a batch in words: the one description the receiver's lines,
// its JSON (for --json and the overlay page) and the tests share.
#pragma once

#include <string>

#include "wire/batch_reader.h"

/**
 * The event's name: "key_pressed", "mouse_wheel", "gamepad_axis" ...;
 * "unknown_input" or "unknown_gamepad" for a type the format does not define.
 */
const char *describe_kind(const batch_entry &entry);

enum class describe_form {
  words,  // "key A (0x30) raw 0x0061 char 0xFFFF mask 0x0000 time 12", text escaped for a terminal
  json,   // "\"keycode\":48,\"key\":\"A\",...": the object's fields, text escaped for JSON
};

/** The entry's fields (not its name) in the form asked for. */
std::string describe(const batch_entry &entry, describe_form form);
