/*
 * Turns SDL gamepad events into fixed-layout records and checks both the copied fields and the
 * bytes in between. Each source event starts with every byte set to 0xA5, so anything copied
 * beyond the fields of its kind shows up as a nonzero byte. The tail checks begin right after the
 * last field that the event kind uses.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "capture/gamepad_capture.h"

namespace {

// An SDL_Event whose every byte is set, as SDL's own storage may be.
SDL_Event dirty_event(SDL_EventType type) {
  SDL_Event event;
  std::memset(&event, 0xA5, sizeof(event));
  event.type = type;
  return event;
}

// Counts nonzero bytes from offset to the end of the record; 0 means the tail is clear.
size_t nonzero_from(const gamepad_record &record, size_t offset) {
  size_t n = 0;
  for (size_t i = offset; i < sizeof(record.bytes); ++i) n += record.bytes[i] != 0;
  return n;
}

TEST(GamepadRecord, CarriesTheEventsFieldsAndZerosEverythingElse) {
  SDL_Event axis = dirty_event(SDL_EVENT_GAMEPAD_AXIS_MOTION);
  axis.gaxis.timestamp = 0x1122334455667788u;
  axis.gaxis.which = 7;
  axis.gaxis.axis = 2;
  axis.gaxis.value = -1234;
  const gamepad_record a = gamepad_record_from_event(axis);
  EXPECT_EQ(read_field(a, gamepad_field::type), SDL_EVENT_GAMEPAD_AXIS_MOTION);
  // The OR is zero only if all four bytes are.
  EXPECT_EQ(a.bytes[4] | a.bytes[5] | a.bytes[6] | a.bytes[7], 0) << "reserved";
  EXPECT_EQ(read_field(a, gamepad_field::timestamp), 0x1122334455667788u);
  EXPECT_EQ(read_field(a, gamepad_field::which), 7u);
  EXPECT_EQ(read_field(a, gamepad_field::axis), 2);
  EXPECT_EQ(a.bytes[21] | a.bytes[22] | a.bytes[23], 0) << "padding";
  EXPECT_EQ(read_field(a, gamepad_field::value), -1234);
  // The two-byte value ends at byte 25, so the tail starts at 26.
  EXPECT_EQ(nonzero_from(a, 26), 0u);

  SDL_Event button = dirty_event(SDL_EVENT_GAMEPAD_BUTTON_DOWN);
  button.gbutton.which = 9;
  button.gbutton.button = 3;
  button.gbutton.down = true;
  const gamepad_record b = gamepad_record_from_event(button);
  EXPECT_EQ(read_field(b, gamepad_field::which), 9u);
  EXPECT_EQ(read_field(b, gamepad_field::button), 3);
  EXPECT_EQ(read_field(b, gamepad_field::down), 1);
  // A button record ends earlier, with down in byte 21.
  EXPECT_EQ(nonzero_from(b, 22), 0u);

  for (SDL_EventType type : {SDL_EVENT_GAMEPAD_ADDED, SDL_EVENT_GAMEPAD_REMOVED}) {
    SDL_Event device = dirty_event(type);
    device.gdevice.which = 11;
    const gamepad_record d = gamepad_record_from_event(device);
    EXPECT_EQ(read_field(d, gamepad_field::type), static_cast<uint32_t>(type));
    EXPECT_EQ(read_field(d, gamepad_field::which), 11u);
    // Added and removed events carry nothing after which, so even the axis or button byte at 20
    // must be zero.
    EXPECT_EQ(nonzero_from(d, 20), 0u);
  }
}

}  // namespace
