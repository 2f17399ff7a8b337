#include "capture/input_record.h"

#include <gtest/gtest.h>

#include "capture/key_codes.h"

namespace {

template <typename T>
T at(const input_record &r, size_t offset) {
  return record_field<T>(r.bytes, offset);
}

TEST(KeyCodes, EveryLetterDigitFunctionKeyModifierAndArrow) {
  const std::pair<uint16_t, uint16_t> cases[] = {
      {VC_A, 0x30},
      {VC_B, 0x31},
      {VC_C, 0x32},
      {VC_D, 0x33},
      {VC_E, 0x34},
      {VC_F, 0x35},
      {VC_G, 0x36},
      {VC_H, 0x37},
      {VC_I, 0x38},
      {VC_J, 0x39},
      {VC_K, 0x3A},
      {VC_L, 0x3B},
      {VC_M, 0x3C},
      {VC_N, 0x3D},
      {VC_O, 0x3E},
      {VC_P, 0x3F},
      {VC_Q, 0x40},
      {VC_R, 0x41},
      {VC_S, 0x42},
      {VC_T, 0x43},
      {VC_U, 0x44},
      {VC_V, 0x45},
      {VC_W, 0x46},
      {VC_X, 0x47},
      {VC_Y, 0x48},
      {VC_Z, 0x49},
      {VC_1, 0x21},
      {VC_2, 0x22},
      {VC_3, 0x23},
      {VC_4, 0x24},
      {VC_5, 0x25},
      {VC_6, 0x26},
      {VC_7, 0x27},
      {VC_8, 0x28},
      {VC_9, 0x29},
      {VC_0, 0x2A},
      {VC_F1, 0x02},
      {VC_F2, 0x03},
      {VC_F3, 0x04},
      {VC_F4, 0x05},
      {VC_F5, 0x06},
      {VC_F6, 0x07},
      {VC_F7, 0x08},
      {VC_F8, 0x09},
      {VC_F9, 0x0A},
      {VC_F10, 0x0B},
      {VC_F11, 0x0C},
      {VC_F12, 0x0D},
      {VC_F13, 0x0E},
      {VC_F14, 0x0F},
      {VC_F15, 0x10},
      {VC_F16, 0x11},
      {VC_F17, 0x12},
      {VC_F18, 0x13},
      {VC_F19, 0x14},
      {VC_F20, 0x15},
      {VC_F21, 0x16},
      {VC_F22, 0x17},
      {VC_F23, 0x18},
      {VC_F24, 0x19},
      {VC_SHIFT_L, 0x90},
      {VC_SHIFT_R, 0x91},
      {VC_CONTROL_L, 0x92},
      {VC_CONTROL_R, 0x93},
      {VC_ALT_L, 0x94},
      {VC_ALT_R, 0x95},
      {VC_META_L, 0x96},
      {VC_META_R, 0x97},
      {VC_UP, 0x6B},
      {VC_LEFT, 0x6C},
      {VC_RIGHT, 0x6D},
      {VC_DOWN, 0x6E},
      // Renamed and Num Lock-off keypad keys, and keys the server has no name for.
      {VC_BACKQUOTE, 0x20},
      {VC_PRINTSCREEN, 0x60},
      {VC_KP_END, 0x71},
      {VC_KP_INSERT, 0x7A},
      {VC_ESCAPE, 0x01},
      {VC_SPACE, 0x53},
      {VC_ENTER, 0x4F},
      {VC_KP_ENTER, 0x81},
      {VC_LESSER_GREATER, 0},
      {VC_SUN_HELP, 0},
      {VC_UNDEFINED, 0},
      {0x7777, 0},
  };
  for (const auto &[library, wire] : cases) EXPECT_EQ(wire_key_code(library), wire) << std::hex << library;
}

TEST(InputRecord, KeyboardEvent) {
  uiohook_event e{};
  e.type = EVENT_KEY_PRESSED;
  e.time = 0x1122334455667788ull;
  e.mask = MASK_SHIFT_L | MASK_CAPS_LOCK;
  e.data.keyboard = {VC_B, 0x62, CHAR_UNDEFINED};
  const input_record r = input_record_from_hook(e);
  EXPECT_EQ(at<uint64_t>(r, 0), 0x1122334455667788ull);
  EXPECT_EQ(at<uint32_t>(r, 8), 0x4001u);
  EXPECT_EQ(at<uint16_t>(r, 12), 4);
  EXPECT_EQ(at<uint16_t>(r, 14), 0x31);
  EXPECT_EQ(at<uint16_t>(r, 16), 0x62);
  EXPECT_EQ(at<uint16_t>(r, 18), 0xFFFF);
  for (size_t i = 20; i < 24; ++i) EXPECT_EQ(r.bytes[i], 0) << i;
}

TEST(InputRecord, EveryLibraryTypeGetsTheWireNumber) {
  const std::pair<event_type, uint16_t> cases[] = {
      {EVENT_HOOK_ENABLED, 1},   {EVENT_HOOK_DISABLED, 2},  {EVENT_KEY_TYPED, 3},
      {EVENT_KEY_PRESSED, 4},    {EVENT_KEY_RELEASED, 5},   {EVENT_MOUSE_CLICKED, 6},
      {EVENT_MOUSE_PRESSED, 7},  {EVENT_MOUSE_RELEASED, 9}, {EVENT_MOUSE_MOVED, 11},
      {EVENT_MOUSE_DRAGGED, 13}, {EVENT_MOUSE_WHEEL, 15},   {static_cast<event_type>(12), 0},
  };
  for (const auto &[library, wire] : cases) {
    uiohook_event e{};
    e.type = library;
    EXPECT_EQ(input_record_type(input_record_from_hook(e)), wire) << library;
  }
}

TEST(InputRecord, MouseAndWheelData) {
  uiohook_event e{};
  e.type = EVENT_MOUSE_DRAGGED;
  e.mask = MASK_BUTTON1;
  e.data.mouse = {MOUSE_BUTTON1, 2, -5, 300};
  input_record r = input_record_from_hook(e);
  EXPECT_EQ(at<uint32_t>(r, 8), 0x100u);
  EXPECT_EQ(at<uint16_t>(r, 14), 1);
  EXPECT_EQ(at<uint16_t>(r, 16), 2);
  EXPECT_EQ(at<int16_t>(r, 18), -5);
  EXPECT_EQ(at<int16_t>(r, 20), 300);

  uiohook_event w{};
  w.type = EVENT_MOUSE_WHEEL;
  w.data.wheel.clicks = 1;
  w.data.wheel.x = 10;
  w.data.wheel.y = -20;
  w.data.wheel.type = WHEEL_UNIT_SCROLL;
  w.data.wheel.amount = 3;
  w.data.wheel.rotation = -1;
  w.data.wheel.direction = WHEEL_HORIZONTAL_DIRECTION;
  r = input_record_from_hook(w);
  EXPECT_EQ(at<int16_t>(r, 14), 10);
  EXPECT_EQ(at<int16_t>(r, 16), -20);
  EXPECT_EQ(at<int16_t>(r, 18), -1);
  EXPECT_EQ(at<uint16_t>(r, 20), 3);
  EXPECT_EQ(r.bytes[22], 1);
  EXPECT_EQ(r.bytes[23], 4);
}

}  // namespace
