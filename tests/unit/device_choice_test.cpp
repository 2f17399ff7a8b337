// Which devices the input helper hands over, by udev's properties.
#include "helper/device_choice.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

struct choice_case {
  const char *sysname;
  std::map<std::string, std::string> properties;
  bool handed;
};

TEST(DeviceChoice, KeyboardsMiceAndTouchpadsOnlyAndNeverAJoystick) {
  const choice_case cases[] = {
      {"event3", {{"ID_INPUT_KEYBOARD", "1"}}, true},
      {"event4", {{"ID_INPUT_MOUSE", "1"}}, true},
      {"event5", {{"ID_INPUT_TOUCHPAD", "1"}}, true},
      {"event6", {{"ID_INPUT_JOYSTICK", "1"}}, false},
      // A pad whose buttons udev also calls keys, or a mouse: still a joystick.
      {"event7", {{"ID_INPUT_JOYSTICK", "1"}, {"ID_INPUT_KEYBOARD", "1"}}, false},
      {"event8", {{"ID_INPUT_JOYSTICK", "1"}, {"ID_INPUT_MOUSE", "1"}}, false},
      // Keys alone (a power button, a lid) are no keyboard.
      {"event9", {{"ID_INPUT_KEY", "1"}}, false},
      {"event10", {{"ID_INPUT_KEYBOARD", "0"}}, false},
      {"event11", {{"ID_INPUT_KEYBOARD", "10"}}, false},
      // The legacy nodes of the same devices are not handed over.
      {"mouse0", {{"ID_INPUT_MOUSE", "1"}}, false},
      {"js0", {{"ID_INPUT_JOYSTICK", "1"}}, false},
      {"input12", {{"ID_INPUT_KEYBOARD", "1"}}, false},
  };
  for (const choice_case &c : cases) {
    const auto property = [&c](const char *name) {
      const auto found = c.properties.find(name);
      return found == c.properties.end() ? nullptr : found->second.c_str();
    };
    EXPECT_EQ(helper_hands_over(c.sysname, property), c.handed) << c.sysname;
  }
  EXPECT_FALSE(helper_hands_over(nullptr, [](const char *) { return "1"; }));
}

}  // namespace
