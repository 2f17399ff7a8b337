#include "capture/devices/device_input.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <vector>

#include "capture/key_codes.h"

namespace {

std::vector<input_record> seen;

void keep(const input_record &record) { seen.push_back(record); }

// A keymap of xkbcommon's own, with the system's rules and layouts.
struct layout {
  // Without this flag the XKB_DEFAULT_* variables of the machine running the tests could fill in
  // the names left null below.
  xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  xkb_keymap *keymap = nullptr;
  xkb_state *state = nullptr;
  explicit layout(const char *name) {
    // The fields are rules, model, layout, variant and options; the null ones take xkbcommon's
    // defaults.
    const xkb_rule_names names{"evdev", nullptr, name, nullptr, nullptr};
    keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    state = xkb_state_new(keymap);
  }
  ~layout() {
    // Gives back the one reference the constructor took on each object, in reverse order of
    // making.
    xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    xkb_context_unref(context);
  }
};

class DeviceInput : public testing::Test {
 protected:
  void SetUp() override {
    seen.clear();
    device_input_begin(input, {1920, 1080}, us.state, keep);
  }
  // Declared before input, so it is destroyed after it: input was handed us.state, which this
  // member owns.
  layout us{"us"};
  device_input input{};
};

TEST_F(DeviceInput, ClicksOfOneButtonCountWithinTheMultiClickTimeAndMovesResetThemAfterIt) {
  struct step {
    uint64_t at_ms;
    bool press;  // else a one-pixel move
    uint16_t clicks;
  };
  const step steps[] = {
      {1000, true, 1},
      {1000 + device_multi_click_ms, true, 2},           // just within
      {1000 + 2 * device_multi_click_ms, true, 3},       // counted from the last press
      {1000 + 3 * device_multi_click_ms + 1, false, 0},  // a move after the time: back to none
      {1000 + 3 * device_multi_click_ms + 2, true, 1},
  };
  for (const step &s : steps) {
    seen.clear();
    if (s.press) {
      device_input_button(input, s.at_ms, BTN_LEFT, true);
      device_input_button(input, s.at_ms, BTN_LEFT, false);
      ASSERT_EQ(seen.size(), 3u);
      EXPECT_EQ(input_record_type(seen[0]), input_mouse_pressed);
      EXPECT_EQ(read_field(seen[0], input_field::mask), MASK_BUTTON1);
      EXPECT_EQ(input_record_type(seen[1]), input_mouse_released);
      EXPECT_EQ(input_record_type(seen[2]), input_mouse_clicked);
      for (const input_record &e : seen) EXPECT_EQ(read_field(e, input_field::clicks), s.clicks) << s.at_ms;
    } else {
      device_input_motion(input, s.at_ms, 1, 0);
      ASSERT_EQ(seen.size(), 1u);
      EXPECT_EQ(read_field(seen[0], input_field::clicks), s.clicks);
    }
  }
}

TEST_F(DeviceInput, AnotherButtonStartsItsOwnCountAndTheSideButtonsShareTheFifthMaskBit) {
  device_input_button(input, 10, BTN_LEFT, true);
  device_input_button(input, 20, BTN_RIGHT, true);
  EXPECT_EQ(read_field(seen.back(), input_field::button), MOUSE_BUTTON2);
  EXPECT_EQ(read_field(seen.back(), input_field::clicks), 1);
  EXPECT_EQ(read_field(seen.back(), input_field::mask), MASK_BUTTON1 | MASK_BUTTON2);
  device_input_button(input, 30, BTN_SIDE, true);
  EXPECT_EQ(read_field(seen.back(), input_field::button), MOUSE_BUTTON4);
  EXPECT_EQ(read_field(seen.back(), input_field::mask) & (MASK_BUTTON4 | MASK_BUTTON5), MASK_BUTTON5);
  device_input_button(input, 40, BTN_FORWARD, true);
  EXPECT_EQ(read_field(seen.back(), input_field::button), MOUSE_NOBUTTON);
}

TEST_F(DeviceInput, AMoveWithAButtonHeldIsADragAndItsReleaseIsNoClick) {
  device_input_button(input, 10, BTN_LEFT, true);
  device_input_motion(input, 20, 5, 5);
  EXPECT_EQ(input_record_type(seen.back()), input_mouse_dragged);
  seen.clear();
  device_input_button(input, 30, BTN_LEFT, false);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(input_record_type(seen[0]), input_mouse_released);
  device_input_motion(input, 40, 5, 5);
  EXPECT_EQ(input_record_type(seen.back()), input_mouse_moved);
}

TEST_F(DeviceInput, ThePointerStartsInTheMiddleStaysInTheBoxAndReportsOnlyNewPixels) {
  device_input_motion(input, 1, 0.4, 0.4);
  EXPECT_TRUE(seen.empty()) << "under a pixel";
  device_input_motion(input, 2, 0.7, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(read_field(seen[0], input_field::x), 961);
  EXPECT_EQ(read_field(seen[0], input_field::y), 540);
  device_input_motion(input, 3, 100000, -100000);
  EXPECT_EQ(read_field(seen.back(), input_field::x), 1919);
  EXPECT_EQ(read_field(seen.back(), input_field::y), 0);
  const size_t count = seen.size();
  device_input_motion(input, 4, 50, -50);
  EXPECT_EQ(seen.size(), count) << "pushing against the edge moves nothing";
  device_input_motion(input, 5, -1, 0);
  EXPECT_EQ(read_field(seen.back(), input_field::x), 1918) << "and leaving it moves at once";
  device_input_motion_to(input, 6, 10.5, 20.9);
  EXPECT_EQ(read_field(seen.back(), input_field::x), 10);
  EXPECT_EQ(read_field(seen.back(), input_field::y), 20);
}

TEST_F(DeviceInput, WheelsTurnInWholeNotchesWithTheX11Signs) {
  const struct {
    int axis;
    double notches;
    std::vector<int16_t> rotations;
    uint8_t direction;
  } cases[] = {
      {0, 1.0, {1}, WHEEL_VERTICAL_DIRECTION},        // down
      {0, -2.0, {-1, -1}, WHEEL_VERTICAL_DIRECTION},  // up, two notches at once
      {0, 0.5, {}, WHEEL_VERTICAL_DIRECTION},         // half a notch: nothing yet
      {0, 0.5, {1}, WHEEL_VERTICAL_DIRECTION},        // and the other half
      {1, 1.0, {1}, WHEEL_HORIZONTAL_DIRECTION},      // right
      {1, -1.0, {-1}, WHEEL_HORIZONTAL_DIRECTION},    // left
  };
  for (const auto &c : cases) {
    seen.clear();
    device_input_scroll(input, 1, c.axis, c.notches);
    std::vector<int16_t> rotations;
    for (const input_record &e : seen) {
      EXPECT_EQ(input_record_type(e), input_mouse_wheel);
      EXPECT_EQ(read_field(e, input_field::direction), c.direction);
      EXPECT_EQ(read_field(e, input_field::delta), 3);
      EXPECT_EQ(read_field(e, input_field::scroll), WHEEL_UNIT_SCROLL);
      rotations.push_back(read_field(e, input_field::rotation));
    }
    EXPECT_EQ(rotations, c.rotations) << c.axis << " " << c.notches;
  }
  seen.clear();
  for (int i = 0; i < 120; ++i) device_input_scroll(input, 1, 0, 1.0 / 120);
  EXPECT_EQ(seen.size(), 1u) << "120 steps of a high-resolution wheel are one notch";
}

TEST_F(DeviceInput, KeysCarryTheirCodeKeysymTextAndModifiers) {
  device_input_key(input, 1, KEY_LEFTSHIFT, true);
  device_input_key(input, 2, KEY_A, true);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(input_record_type(seen[1]), input_key_pressed);
  EXPECT_EQ(read_field(seen[1], input_field::keycode), wire_key_code(VC_A));
  EXPECT_EQ(read_field(seen[1], input_field::rawcode), 'A');
  EXPECT_EQ(read_field(seen[1], input_field::keychar), CHAR_UNDEFINED);
  EXPECT_EQ(read_field(seen[1], input_field::mask), MASK_SHIFT_L);
  EXPECT_EQ(input_record_type(seen[2]), input_key_typed);
  EXPECT_EQ(read_field(seen[2], input_field::keycode), wire_key_code(VC_UNDEFINED));
  EXPECT_EQ(read_field(seen[2], input_field::keychar), 'A');
  seen.clear();
  device_input_key(input, 3, KEY_ENTER, true);
  device_input_key(input, 4, KEY_F5, true);
  EXPECT_EQ(seen.size(), 2u) << "Enter and F5 type nothing, as on X11";
}

TEST_F(DeviceInput, TheKeypadIsNavigationWithNumLockOffAndDigitsWithItOn) {
  device_input_key(input, 1, KEY_KP1, true);
  EXPECT_EQ(read_field(seen.back(), input_field::keycode), wire_key_code(VC_KP_1 | 0xEE00));
  device_input_seed_locks(input, 1u << LED_NUML);
  seen.clear();
  device_input_key(input, 2, KEY_KP1, true);
  ASSERT_EQ(seen.size(), 1u) << "the keypad types nothing, as on X11";
  EXPECT_EQ(read_field(seen[0], input_field::keycode), wire_key_code(VC_KP_1));
  EXPECT_EQ(read_field(seen[0], input_field::mask), MASK_NUM_LOCK);
}

TEST_F(DeviceInput, CapsLockLightsItsBitAndTypesCapitals) {
  device_input_key(input, 1, KEY_CAPSLOCK, true);
  EXPECT_EQ(read_field(seen.back(), input_field::mask), MASK_CAPS_LOCK)
      << "the LED is on once the key is down";
  device_input_key(input, 2, KEY_CAPSLOCK, false);
  seen.clear();
  device_input_key(input, 3, KEY_B, true);
  EXPECT_EQ(read_field(seen.back(), input_field::keychar), 'B');
  EXPECT_EQ(read_field(seen.back(), input_field::mask), MASK_CAPS_LOCK);
}

TEST(DeviceInputText, ACharacterBeyondTheBasicPlaneIsTypedAsTwoUnits) {
  // A layout whose A key types U+1F600.
  const char *text =
      "xkb_keymap { xkb_keycodes { <AC01> = 38; }; xkb_types { include \"basic\" }; "
      "xkb_compat { include \"basic\" }; xkb_symbols { key <AC01> { [ U1F600 ] }; }; };";
  xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_ENVIRONMENT_NAMES);
  xkb_keymap *keymap =
      xkb_keymap_new_from_string(context, text, XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
  ASSERT_NE(keymap, nullptr);
  xkb_state *state = xkb_state_new(keymap);
  device_input input{};
  seen.clear();
  device_input_begin(input, {100, 100}, state, keep);
  device_input_key(input, 1, KEY_A, true);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(read_field(seen[1], input_field::keychar), 0xD83D);
  EXPECT_EQ(read_field(seen[2], input_field::keychar), 0xDE00);
  xkb_state_unref(state);
  xkb_keymap_unref(keymap);
  xkb_context_unref(context);
}

}  // namespace
