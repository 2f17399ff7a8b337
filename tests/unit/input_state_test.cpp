// Holding input back while the server does not keep up, and the batch that
// brings the server's state up to date after.
#include "net/input_state.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A short text per record, for readable expectations: "press A", "move 5,6".
std::string text(const input_record &r) {
  const auto type = input_record_type(r);
  const auto code = read_field(r, input_field::keycode);
  switch (type) {
    case input_key_pressed: return "press " + std::to_string(code);
    case input_key_released: return "release " + std::to_string(code);
    case input_mouse_pressed: return "button down " + std::to_string(read_field(r, input_field::button));
    case input_mouse_released: return "button up " + std::to_string(read_field(r, input_field::button));
    case input_mouse_moved:
    case input_mouse_dragged:
      return std::string(type == input_mouse_moved ? "move " : "drag ") +
             std::to_string(read_field(r, input_field::x)) + "," +
             std::to_string(read_field(r, input_field::y));
    case input_mouse_moved_relative:
      return "aim " + std::to_string(read_field(r, input_field::x)) + "," + std::to_string(read_field(r, input_field::y));
    case input_mouse_wheel:
      return std::string(read_field(r, input_field::direction) == 4 ? "hwheel " : "wheel ") +
             std::to_string(read_field(r, input_field::rotation));
    default: return "type " + std::to_string(type);
  }
}

std::string text(const gamepad_record &r) {
  const uint32_t which = gamepad_record_which(r);
  const std::string pad = "pad " + std::to_string(which);
  // Axis and button numbers share one byte, so reading it as button serves both kinds.
  const std::string part = std::to_string(read_field(r, gamepad_field::button));
  switch (gamepad_record_type(r)) {
    case gamepad_event_added: return pad + " added";
    case gamepad_event_removed: return pad + " removed";
    case gamepad_event_axis:
      return pad + " axis " + part + " " + std::to_string(read_field(r, gamepad_field::value));
    case gamepad_event_button_down: return pad + " button " + part + " down";
    // Anything not named above is shown as a button going up, so a wrong type would appear under
    // this text.
    default: return pad + " button " + part + " up";
  }
}

// A record from its text, the other way round: "press 48", "wheel -1", ...
input_record input(const std::string &what) {
  input_record r{};
  const size_t space = what.rfind(' ');
  const std::string verb = what.substr(0, space);
  const std::string arg = what.substr(space + 1);
  static const std::pair<const char *, input_event_type> types[] = {
      {"typed", input_key_typed},           {"press", input_key_pressed},
      {"release", input_key_released},      {"click", input_mouse_clicked},
      {"button down", input_mouse_pressed}, {"button up", input_mouse_released},
      {"move", input_mouse_moved},          {"drag", input_mouse_dragged},
      {"wheel", input_mouse_wheel},         {"hwheel", input_mouse_wheel},
      {"aim", input_mouse_moved_relative}};
  for (const auto &[name, type] : types)
    if (verb == name) write_field(r, input_field::type, type);
  const auto number = [](const std::string &digits) { return static_cast<int16_t>(std::stoi(digits)); };
  if (verb == "move" || verb == "drag" || verb == "aim") {
    write_field(r, input_field::x, number(arg.substr(0, arg.find(','))));
    write_field(r, input_field::y, number(arg.substr(arg.find(',') + 1)));
  } else if (verb == "wheel" || verb == "hwheel") {
    write_field(r, input_field::rotation, number(arg));
    write_field(r, input_field::scroll, 1);
    write_field(r, input_field::direction, verb == "hwheel" ? 4 : 3);
  } else {
    write_field(r, input_field::keycode, static_cast<uint16_t>(std::stoi(arg)));  // the button too
  }
  return r;
}

gamepad_record pad(uint32_t which, uint32_t type, uint8_t part = 0, int16_t value = 0) {
  gamepad_record r{};
  write_field(r, gamepad_field::type, type);
  write_field(r, gamepad_field::which, which);
  // Also sets the axis number, which is the same byte.
  write_field(r, gamepad_field::button, part);
  if (type == gamepad_event_axis) write_field(r, gamepad_field::value, value);
  // A button going up keeps the zero that the record was initialised with.
  if (type == gamepad_event_button_down) write_field(r, gamepad_field::down, 1);
  return r;
}

// Collects one catch-up batch as text, keyboard and mouse before pads. The two arrive in separate
// vectors, so their order relative to each other is not something these tests can show. The call
// changes the state: what it returns counts as told from then on.
std::vector<std::string> catch_up(input_state &state) {
  std::vector<input_record> inputs;
  std::vector<gamepad_record> pads;
  state.catch_up(inputs, pads);
  std::vector<std::string> out;
  for (const auto &r : inputs) out.push_back(text(r));
  for (const auto &r : pads) out.push_back(text(r));
  return out;
}

// told is what the server already knows, held what happened during the stall, and expected the
// smallest batch leading from the one to the other.
struct keyboard_case {
  const char *name;
  std::vector<std::string> told, held, expected;
};

TEST(InputState, KeysButtonsPointerAndWheelCatchUpToTheirLatestState) {
  const keyboard_case cases[] = {
      {"a key held across the stall and released in it arrives released",
       {"press 48"},
       {"release 48", "press 48", "release 48"},
       {"release 48"}},
      {"a key pressed and released in the stall is no news", {}, {"press 48", "typed 97", "release 48"}, {}},
      {"a key pressed in the stall arrives pressed, text and clicks do not",
       {},
       {"press 48", "typed 97", "button down 1", "button up 1", "click 1"},
       {"press 48"}},
      {"a held key that is still held is not pressed again", {"press 42"}, {"release 42", "press 42"}, {}},
      {"the pointer's last position, then releases, then presses, then the wheel",
       {"press 48", "button down 1"},
       {"move 1,1", "press 49", "wheel 1", "drag 5,6", "button up 1", "release 48", "hwheel -1", "wheel 2"},
       {"drag 5,6", "button up 1", "release 48", "press 49", "wheel 3", "hwheel -1"}},
      {"notches that cancel out are no news", {}, {"wheel 1", "wheel -1", "hwheel 2", "hwheel -2"}, {}},
      {"the mouse's own motion summed, what 16 bits do not hold in a second record",
       {},
       {"aim 30000,-5", "move 3,3", "aim 10000,5", "aim 0,7"},
       {"move 3,3", "aim 32767,7", "aim 7233,0"}},
      {"the mouse's own motion back where it was is no news", {}, {"aim 40,2", "aim -40,-2"}, {}},
  };
  for (const keyboard_case &c : cases) {
    input_state state;
    for (const std::string &r : c.told) state.note(input(r));
    for (const std::string &r : c.held) state.hold(input(r));
    EXPECT_EQ(state.held(), c.held.size()) << c.name;
    EXPECT_EQ(catch_up(state), c.expected) << c.name;
    EXPECT_TRUE(catch_up(state).empty()) << c.name << ": what was caught up is told";
    EXPECT_EQ(state.held(), 0u) << c.name;
  }
}

TEST(InputState, PadsComeAndGoInOrderWithTheirChangedAxesAndButtons) {
  constexpr auto added = gamepad_event_added, removed = gamepad_event_removed;
  constexpr auto axis = gamepad_event_axis, down = gamepad_event_button_down, up = gamepad_event_button_up;
  input_state state;
  // Told: pads 1 and 2, pad 1's stick at 100 and its button 0 down.
  for (const gamepad_record &r : {pad(1, added), pad(2, added), pad(1, axis, 0, 100), pad(1, down, 0)})
    state.note(r);
  // Held: pad 1's stick to 200 and back to 100, its trigger to 300, button 0
  // up; pad 2 goes; pad 3 comes (announced twice) and presses button 4;
  // pad 4 comes and goes.
  for (const gamepad_record &r : {pad(1, axis, 0, 200), pad(3, added), pad(1, axis, 0, 100), pad(2, removed),
                                  pad(3, added), pad(4, added), pad(1, axis, 5, 300), pad(3, down, 4),
                                  pad(4, axis, 1, 9), pad(4, removed), pad(1, up, 0)})
    state.hold(r);
  EXPECT_EQ(catch_up(state), (std::vector<std::string>{"pad 3 added", "pad 2 removed", "pad 1 axis 5 300",
                                                       "pad 1 button 0 up", "pad 3 button 4 down"}));
  EXPECT_TRUE(catch_up(state).empty());
  state.hold(pad(3, removed));
  state.hold(pad(3, up, 4));
  EXPECT_EQ(catch_up(state), std::vector<std::string>{"pad 3 removed"})
      << "a pad that went takes its state along";
}

// Holds 600,000 records and expects one in the batch, so the batch grows with the number of
// distinct things that changed and not with the length of the stall.
TEST(InputState, HoldingIsBoundedHoweverLongTheStall) {
  input_state state;
  std::vector<input_record> inputs;
  std::vector<gamepad_record> pads;
  for (int i = 0; i < 200000; ++i) {
    state.hold(input("move " + std::to_string(i % 1000) + ",1"));
    state.hold(input(i % 2 ? "release 48" : "press 48"));
    // The cast wraps for large i, which is harmless: the value only has to keep changing.
    state.hold(pad(7, gamepad_event_axis, 1, static_cast<int16_t>(i)));
  }
  state.catch_up(inputs, pads);
  // The last round has i = 199999, which is odd, so key 48 ends released, just as it was before
  // the first press.
  EXPECT_EQ(inputs.size(), 1u) << "the last move; the key ends released as told";
  EXPECT_TRUE(pads.empty()) << "pad 7 was never told, nor seen arriving";
}

}  // namespace
