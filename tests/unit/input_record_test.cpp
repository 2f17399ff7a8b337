/*
 * Checks the translation from libuiohook events to the records sent over the wire. Key codes go
 * through wire_key_code() and are verified by the name that wire_key_name() gives the result,
 * while whole events go through input_record_from_hook() and are read back field by field. The
 * library's own numbers for keys and event types are not the wire's, so the expected values are
 * spelled out here.
 */
#include "capture/input_record.h"

#include <gtest/gtest.h>

#include "capture/key_codes.h"
#include "wire/keys.h"

namespace {

// A wrong entry in either the code table or the name table fails here, since each library code
// passes through both. A null name marks a code that must have no counterpart on the wire.
TEST(KeyCodes, EveryLetterDigitFunctionKeyModifierAndArrow) {
  const std::pair<uint16_t, const char *> cases[] = {
      {VC_A, "A"},
      {VC_B, "B"},
      {VC_C, "C"},
      {VC_D, "D"},
      {VC_E, "E"},
      {VC_F, "F"},
      {VC_G, "G"},
      {VC_H, "H"},
      {VC_I, "I"},
      {VC_J, "J"},
      {VC_K, "K"},
      {VC_L, "L"},
      {VC_M, "M"},
      {VC_N, "N"},
      {VC_O, "O"},
      {VC_P, "P"},
      {VC_Q, "Q"},
      {VC_R, "R"},
      {VC_S, "S"},
      {VC_T, "T"},
      {VC_U, "U"},
      {VC_V, "V"},
      {VC_W, "W"},
      {VC_X, "X"},
      {VC_Y, "Y"},
      {VC_Z, "Z"},
      {VC_1, "1"},
      {VC_2, "2"},
      {VC_3, "3"},
      {VC_4, "4"},
      {VC_5, "5"},
      {VC_6, "6"},
      {VC_7, "7"},
      {VC_8, "8"},
      {VC_9, "9"},
      {VC_0, "0"},
      {VC_F1, "F1"},
      {VC_F2, "F2"},
      {VC_F3, "F3"},
      {VC_F4, "F4"},
      {VC_F5, "F5"},
      {VC_F6, "F6"},
      {VC_F7, "F7"},
      {VC_F8, "F8"},
      {VC_F9, "F9"},
      {VC_F10, "F10"},
      {VC_F11, "F11"},
      {VC_F12, "F12"},
      {VC_F13, "F13"},
      {VC_F14, "F14"},
      {VC_F15, "F15"},
      {VC_F16, "F16"},
      {VC_F17, "F17"},
      {VC_F18, "F18"},
      {VC_F19, "F19"},
      {VC_F20, "F20"},
      {VC_F21, "F21"},
      {VC_F22, "F22"},
      {VC_F23, "F23"},
      {VC_F24, "F24"},
      {VC_SHIFT_L, "SHIFT_L"},
      {VC_SHIFT_R, "SHIFT_R"},
      {VC_CONTROL_L, "CONTROL_L"},
      {VC_CONTROL_R, "CONTROL_R"},
      {VC_ALT_L, "ALT_L"},
      {VC_ALT_R, "ALT_R"},
      {VC_META_L, "META_L"},
      {VC_META_R, "META_R"},
      {VC_UP, "UP"},
      {VC_LEFT, "LEFT"},
      {VC_RIGHT, "RIGHT"},
      {VC_DOWN, "DOWN"},
      // Renamed and Num Lock-off keypad keys, and keys the server has no name for.
      {VC_BACKQUOTE, "BACK_QUOTE"},
      {VC_PRINTSCREEN, "PRINT_SCREEN"},
      {VC_KP_END, "KP_1"},
      {VC_KP_INSERT, "KP_0"},
      {VC_ESCAPE, "ESCAPE"},
      {VC_SPACE, "SPACE"},
      {VC_ENTER, "ENTER"},
      {VC_KP_ENTER, "KP_ENTER"},
      {VC_LESSER_GREATER, nullptr},
      {VC_SUN_HELP, nullptr},
      {VC_UNDEFINED, nullptr},
      {0x7777, nullptr},
  };
  for (const auto &[library, name] : cases) {
    const char *named = wire_key_name(wire_key_code(library));
    // EXPECT_STREQ accepts two null pointers as equal, so the rows without a name need no separate
    // branch here.
    EXPECT_STREQ(named, name) << std::hex << library;
    if (!name) {
      // Unmapped codes must all become 0, the one code that stands for no key; a missing name
      // alone would not show that.
      EXPECT_EQ(wire_key_code(library), 0) << std::hex << library;
    }
  }
}

// Gives every keyboard field a distinct value, so that two swapped fields cannot pass unnoticed.
TEST(InputRecord, KeyboardEvent) {
  uiohook_event e{};
  e.type = EVENT_KEY_PRESSED;
  e.time = 0x1122334455667788ull;
  e.mask = MASK_SHIFT_L | MASK_CAPS_LOCK;
  e.data.keyboard = {VC_B, 0x62, CHAR_UNDEFINED};
  const input_record r = input_record_from_hook(e);
  EXPECT_EQ(read_field(r, input_field::time), 0x1122334455667788ull);
  // Left shift is bit 0 and caps lock bit 14: 0x0001 | 0x4000 = 0x4001.
  EXPECT_EQ(read_field(r, input_field::mask), 0x4001u);
  EXPECT_EQ(read_field(r, input_field::type), input_key_pressed);
  // The key code is translated, whereas the raw code 0x62 passes through unchanged.
  EXPECT_EQ(read_field(r, input_field::keycode), wire_key_B);
  EXPECT_EQ(read_field(r, input_field::rawcode), 0x62);
  EXPECT_EQ(read_field(r, input_field::keychar), 0xFFFF);
  // Zeroed bytes keep the record's content dependent on the event alone.
  for (size_t i = 20; i < 24; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
}

// The wire numbers run on by one up to 7 and then skip to 9, 11, 13 and 15, so a plain cast of the
// library's type would be wrong for the later ones. A value outside the library's types, here 12,
// becomes 0.
TEST(InputRecord, EveryLibraryTypeGetsTheWireNumber) {
  const std::pair<event_type, uint16_t> cases[] = {
      {EVENT_HOOK_ENABLED, 1},   {EVENT_HOOK_DISABLED, 2},  {EVENT_KEY_TYPED, 3},
      {EVENT_KEY_PRESSED, 4},    {EVENT_KEY_RELEASED, 5},   {EVENT_MOUSE_CLICKED, 6},
      {EVENT_MOUSE_PRESSED, 7},  {EVENT_MOUSE_RELEASED, 9}, {EVENT_MOUSE_MOVED, 11},
      {EVENT_MOUSE_DRAGGED, 13}, {EVENT_MOUSE_WHEEL, 15},   {static_cast<event_type>(12), 0},
  };
  for (const auto &[library, wire] : cases) {
    // Only the type is set; the rest of the event stays zero.
    uiohook_event e{};
    e.type = library;
    EXPECT_EQ(input_record_type(input_record_from_hook(e)), wire) << library;
  }
}

// A negative x and a negative wheel rotation show that signed values keep their sign.
TEST(InputRecord, MouseAndWheelData) {
  uiohook_event e{};
  e.type = EVENT_MOUSE_DRAGGED;
  e.mask = MASK_BUTTON1;
  e.data.mouse = {MOUSE_BUTTON1, 2, -5, 300};
  input_record r = input_record_from_hook(e);
  // The first button's mask is bit 8, hence 0x100.
  EXPECT_EQ(read_field(r, input_field::mask), 0x100u);
  EXPECT_EQ(read_field(r, input_field::button), 1);
  EXPECT_EQ(read_field(r, input_field::clicks), 2);
  EXPECT_EQ(read_field(r, input_field::x), -5);
  EXPECT_EQ(read_field(r, input_field::y), 300);

  uiohook_event w{};
  w.type = EVENT_MOUSE_WHEEL;
  w.data.wheel.clicks = 1;
  w.data.wheel.x = 10;
  w.data.wheel.y = -20;
  w.data.wheel.type = WHEEL_UNIT_SCROLL;
  w.data.wheel.amount = 3;
  w.data.wheel.rotation = -1;
  w.data.wheel.direction = WHEEL_HORIZONTAL_DIRECTION;
  // The assignment replaces the whole record, so nothing of the drag is left in it.
  r = input_record_from_hook(w);
  EXPECT_EQ(read_field(r, input_field::wheel_x), 10);
  EXPECT_EQ(read_field(r, input_field::wheel_y), -20);
  EXPECT_EQ(read_field(r, input_field::rotation), -1);
  // The library's amount arrives as delta and its unit type as scroll.
  EXPECT_EQ(read_field(r, input_field::delta), 3);
  EXPECT_EQ(read_field(r, input_field::scroll), 1);
  // Horizontal scrolling is 4 on the wire.
  EXPECT_EQ(read_field(r, input_field::direction), 4);
}

}  // namespace
