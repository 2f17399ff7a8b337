// Decodes one event_batch message into its name and entries, rejecting
// anything malformed with a reason. Never reads outside the message; the
// entries point into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

struct batch_entry {
  unsigned char tag;            // batch_tag_input or batch_tag_gamepad
  const unsigned char *record;  // 24 bytes for input, 128 for gamepad
  std::string_view descriptor;  // gamepad-added entries only
};

struct batch_contents {
  std::string_view name;  // up to the first zero byte of the name block
  std::vector<batch_entry> entries;
  std::string_view bytes;  // the whole message, as it came
};

/**
 * Reads a message of size bytes into contents.
 * \returns null on success, otherwise a static text saying what is wrong.
 */
const char *event_batch_read(const unsigned char *data, size_t size, batch_contents &contents);
