// The two records the client sends, as the server reads them: the 24-byte
// input record (keyboard and mouse) and the 128-byte gamepad record (an SDL3
// SDL_Event). Their fields are named as docs/protocol.md names them; nothing
// else in the code spells an offset.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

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

/** A field of a record: its little-endian type T at byte Offset. */
template <typename T, size_t Offset>
struct wire_field {
  using type = T;
  static constexpr size_t offset = Offset;
};

/** The input record's fields; the data at 14 is read by the record's type. */
namespace input_field {
inline constexpr wire_field<uint64_t, 0> time{};   // milliseconds
inline constexpr wire_field<uint32_t, 8> mask{};   // modifiers, locks, buttons held
inline constexpr wire_field<uint16_t, 12> type{};  // input_event_type
// Keyboard (key typed, pressed, released).
inline constexpr wire_field<uint16_t, 14> keycode{};  // virtual key code (wire/keys.h), 0 for none
inline constexpr wire_field<uint16_t, 16> rawcode{};  // the platform's own code (X11: the keysym)
inline constexpr wire_field<uint16_t, 18> keychar{};  // UTF-16 unit typed, 0xFFFF otherwise
// Mouse (clicked, pressed, released, moved, dragged).
inline constexpr wire_field<uint16_t, 14> button{};
inline constexpr wire_field<uint16_t, 16> clicks{};
inline constexpr wire_field<int16_t, 18> x{};
inline constexpr wire_field<int16_t, 20> y{};
// Wheel.
inline constexpr wire_field<int16_t, 14> wheel_x{};
inline constexpr wire_field<int16_t, 16> wheel_y{};
inline constexpr wire_field<int16_t, 18> rotation{};   // notches; one up or left is -1 on X11
inline constexpr wire_field<uint16_t, 20> delta{};     // amount per notch
inline constexpr wire_field<uint8_t, 22> scroll{};     // 1 unit, 2 block
inline constexpr wire_field<uint8_t, 23> direction{};  // 3 vertical, 4 horizontal
}  // namespace input_field

/** The gamepad record's fields (SDL_Event's common header and its gamepad events). */
namespace gamepad_field {
inline constexpr wire_field<uint32_t, 0> type{};       // gamepad_event_type
inline constexpr wire_field<uint64_t, 8> timestamp{};  // nanoseconds
inline constexpr wire_field<uint32_t, 16> which{};     // joystick instance id
inline constexpr wire_field<uint8_t, 20> button{};     // button events: SDL_GamepadButton
inline constexpr wire_field<uint8_t, 20> axis{};       // axis events: SDL_GamepadAxis
inline constexpr wire_field<uint8_t, 21> down{};       // button events: 1 pressed, 0 released
inline constexpr wire_field<int16_t, 24> value{};      // axis events
}  // namespace gamepad_field

/** The input record's event types. */
enum input_event_type : uint16_t {
  input_hook_enabled = 1,
  input_hook_disabled = 2,
  input_key_typed = 3,
  input_key_pressed = 4,
  input_key_released = 5,
  input_mouse_clicked = 6,
  input_mouse_pressed = 7,
  input_mouse_released = 9,
  input_mouse_moved = 11,
  input_mouse_moved_relative = 12,  // --raw-motion's: x and y the counts moved since the last
  input_mouse_dragged = 13,
  input_mouse_wheel = 15,
};

/** The gamepad record's event types: SDL3's numbers, fixed by its ABI. */
enum gamepad_event_type : uint32_t {
  gamepad_event_axis = 0x650,
  gamepad_event_button_down = 0x651,
  gamepad_event_button_up = 0x652,
  gamepad_event_added = 0x653,
  gamepad_event_removed = 0x654,
};

/** Reads a field from a record's bytes. */
template <typename T, size_t Offset>
inline T read_field(const unsigned char *bytes, wire_field<T, Offset>) {
  T value;
  std::memcpy(&value, bytes + Offset, sizeof(T));
  return value;
}
template <typename T, size_t Offset>
inline T read_field(const input_record &record, wire_field<T, Offset> field) {
  return read_field(record.bytes, field);
}
template <typename T, size_t Offset>
inline T read_field(const gamepad_record &record, wire_field<T, Offset> field) {
  return read_field(record.bytes, field);
}

/** Writes a field into a record. */
template <typename T, size_t Offset>
inline void write_field(input_record &record, wire_field<T, Offset>, std::type_identity_t<T> value) {
  std::memcpy(record.bytes + Offset, &value, sizeof(T));
}
template <typename T, size_t Offset>
inline void write_field(gamepad_record &record, wire_field<T, Offset>, std::type_identity_t<T> value) {
  std::memcpy(record.bytes + Offset, &value, sizeof(T));
}

/** The input record's event type. */
inline uint16_t input_record_type(const input_record &record) {
  return read_field(record, input_field::type);
}

/**
 * The relative-motion records (the mouse's own counts, --raw-motion) of dx,
 * dy counts at time_ms with mask, each handed to each: what 16 bits hold of
 * each count, then the rest in further records; none for no motion.
 */
template <typename Each>
void relative_motion_records(int64_t dx, int64_t dy, uint64_t time_ms, uint32_t mask, Each &&each) {
  const auto part = [](int64_t &left) {
    const int64_t taken = left < INT16_MIN ? INT16_MIN : left > INT16_MAX ? INT16_MAX : left;
    left -= taken;
    return static_cast<int16_t>(taken);
  };
  while (dx != 0 || dy != 0) {
    input_record record{};
    write_field(record, input_field::time, time_ms);
    write_field(record, input_field::mask, mask);
    write_field(record, input_field::type, uint16_t{input_mouse_moved_relative});
    write_field(record, input_field::x, part(dx));
    write_field(record, input_field::y, part(dy));
    each(record);
  }
}

/** The gamepad record's event type. */
inline uint32_t gamepad_record_type(const gamepad_record &record) {
  return read_field(record, gamepad_field::type);
}

/** The joystick instance id of a gamepad record. */
inline uint32_t gamepad_record_which(const gamepad_record &record) {
  return read_field(record, gamepad_field::which);
}
