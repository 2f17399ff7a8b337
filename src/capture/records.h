// The two fixed-size records that travel from the capture threads to the
// network thread, copied as opaque blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

/** One keyboard or mouse event in the 24-byte layout the server reads. */
struct input_record {
  unsigned char bytes[24];
};

/** One SDL_Event, 128 bytes, as SDL delivered it. */
struct gamepad_record {
  unsigned char bytes[128];
};

static_assert(sizeof(input_record) == 24);
static_assert(sizeof(gamepad_record) == 128);

/** Reads an unsigned little-endian field of N bytes at offset. */
template <typename T>
inline T record_field(const unsigned char *bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes + offset, sizeof(T));
  return value;
}

/** The input record's event type: 16 bits at offset 12. */
inline uint16_t input_record_type(const input_record &record) {
  return record_field<uint16_t>(record.bytes, 12);
}

/** The SDL event type: 32 bits at offset 0. */
inline uint32_t gamepad_record_type(const gamepad_record &record) {
  return record_field<uint32_t>(record.bytes, 0);
}

/** The joystick instance id of a gamepad device event: 32 bits at offset 16. */
inline uint32_t gamepad_record_which(const gamepad_record &record) {
  return record_field<uint32_t>(record.bytes, 16);
}
