// The keyboard and mouse hook against a real X server: events injected with
// XTest arrive in input_event_queue in the server's record layout.
// gtest before Xlib, whose macros (None, ...) clash with gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <linux/input-event-codes.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "capture/capture_source.h"
#include "capture/devices/evdev_key_codes.h"
#include "capture/event_queue.h"
#include "capture/input_hook.h"
#include "capture/key_codes.h"
#include "control/settings.h"
#include "eventually.h"

namespace {

struct seen_event {
  uint16_t type, code;
  uint32_t mask;
  int16_t x, y;
  int16_t rotation;
};

class InputHook : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    capture_source_choose("x11");  // the hook library, whatever the session
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr) << "needs an X server (run under tests/support/with_xvfb)";
  }
  static void TearDownTestSuite() { XCloseDisplay(display); }

  void start(int32_t keyboard, int32_t mouse) {
    client_config = {};
    client_config.keyboard = keyboard;
    client_config.mouse = mouse;
    input_event_queue.drain([](const input_record &) {});
    hook_thread = std::thread([this] { started_ok = input_hook_start(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!hook_running.load() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(hook_running.load()) << "the hook never reported itself enabled";
  }
  void stop() {
    input_hook_stop();
    hook_thread.join();
    EXPECT_TRUE(started_ok);
    hook_running.exchange(false);  // input_hook_start sets it again on its way out
  }
  void TearDown() override {
    if (hook_thread.joinable()) stop();
  }

  static void key(KeySym sym, bool down) {
    XTestFakeKeyEvent(display, XKeysymToKeycode(display, sym), down, CurrentTime);
  }
  static void tap(KeySym sym) {
    key(sym, true);
    key(sym, false);
  }
  // Takes what the hook queues until the last injected event has come; what
  // was injected before it, and dropped, would have come by then too.
  static std::vector<seen_event> take_until(const std::function<bool(const seen_event &)> &last) {
    XSync(display, False);
    std::vector<seen_event> out;
    const bool came = eventually([&] {
      for (const seen_event &e : take()) out.push_back(e);
      return !out.empty() && last(out.back());
    });
    EXPECT_TRUE(came) << "the last injected event came";
    return out;
  }
  static std::vector<seen_event> take() {
    std::vector<seen_event> out;
    input_event_queue.drain([&](const input_record &r) {
      const uint16_t type = input_record_type(r);
      seen_event e{type, read_field(r, input_field::keycode), read_field(r, input_field::mask), 0, 0, 0};
      if (type == input_mouse_wheel) {
        e.x = read_field(r, input_field::wheel_x);
        e.y = read_field(r, input_field::wheel_y);
        e.rotation = read_field(r, input_field::rotation);
      } else if (type >= input_mouse_clicked) {
        e.x = read_field(r, input_field::x);
        e.y = read_field(r, input_field::y);
      }
      out.push_back(e);
    });
    return out;
  }

  static inline Display *display = nullptr;
  std::thread hook_thread;
  bool started_ok = false;
};

// Read from the input devices, a key is known by its evdev code, which an X
// server numbers + 8: every key, pressed here, must give the code the
// device source's table gives it.
TEST_F(InputHook, TheDeviceSourcesKeyTableGivesTheCodesOfTheX11Hook) {
  start(1, 0);
  // The table names no key past KEY_CONNECT, where the library has none.
  constexpr uint32_t last_code = KEY_CONNECT;
  // One key at a time, taken before the next: a burst would overflow the queue.
  for (uint32_t code = 1; code <= last_code; ++code) {
    XTestFakeKeyEvent(display, code + 8, True, CurrentTime);
    XTestFakeKeyEvent(display, code + 8, False, CurrentTime);
    const auto events = take_until([](const seen_event &e) { return e.type == 5; });
    const auto press =
        std::find_if(events.begin(), events.end(), [](const seen_event &e) { return e.type == 4; });
    ASSERT_NE(press, events.end()) << "evdev code " << code;
    EXPECT_EQ(press->code, wire_key_code(evdev_library_key_code(code))) << "evdev code " << code;
  }
}

TEST_F(InputHook, KeysArriveWithServerCodesAndModifiers) {
  start(1, 0);
  tap(XK_a);
  key(XK_Shift_L, true);
  tap(XK_b);
  key(XK_Shift_L, false);
  tap(XK_F5);
  XTestFakeMotionEvent(display, -1, 40, 50, CurrentTime);  // dropped: mouse is off
  tap(XK_Left);
  std::vector<std::pair<uint16_t, uint16_t>> presses_releases;
  uint32_t b_mask = 0;
  for (const seen_event &e : take_until([](const seen_event &e) { return e.type == 5 && e.code == 0x6C; })) {
    EXPECT_GE(e.type, 3) << "only keyboard types with mouse capture off";
    EXPECT_LE(e.type, 5);
    if (e.type == 4 || e.type == 5) presses_releases.emplace_back(e.type, e.code);
    if (e.type == 4 && e.code == 0x31) b_mask = e.mask;
  }
  const std::vector<std::pair<uint16_t, uint16_t>> expected = {{4, 0x30}, {5, 0x30}, {4, 0x90}, {4, 0x31},
                                                               {5, 0x31}, {5, 0x90}, {4, 0x06}, {5, 0x06},
                                                               {4, 0x6C}, {5, 0x6C}};
  EXPECT_EQ(presses_releases, expected);
  EXPECT_EQ(b_mask & 0x1, 0x1u) << "Shift held while b was pressed";
}

TEST_F(InputHook, MouseMovesClicksDragsAndWheelsArriveInOrder) {
  start(0, 1);
  XTestFakeMotionEvent(display, -1, 100, 120, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeMotionEvent(display, -1, 130, 140, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XTestFakeButtonEvent(display, 4, True, CurrentTime);  // wheel up
  XTestFakeButtonEvent(display, 4, False, CurrentTime);
  tap(XK_a);                                            // dropped: keyboard is off
  XTestFakeButtonEvent(display, 5, True, CurrentTime);  // the end: a notch down
  XTestFakeButtonEvent(display, 5, False, CurrentTime);
  std::vector<uint16_t> types;
  seen_event drag{}, wheel{}, press{};
  for (const seen_event &e : take_until([](const seen_event &e) { return e.type == 15 && e.rotation > 0; })) {
    if (e.type == 15 && e.rotation > 0) continue;  // the end
    types.push_back(e.type);
    if (e.type == 13) drag = e;
    if (e.type == 15 && e.rotation < 0) wheel = e;
    if (e.type == 7) press = e;
  }
  const std::vector<uint16_t> expected = {11, 7, 13, 9, 15};
  // A click (6) may follow the release; the rest is exact.
  std::vector<uint16_t> without_clicks;
  for (uint16_t t : types)
    if (t != 6) without_clicks.push_back(t);
  EXPECT_EQ(without_clicks, expected);
  EXPECT_EQ(press.x, 100);
  EXPECT_EQ(press.y, 120);
  EXPECT_EQ(drag.x, 130);
  EXPECT_EQ(drag.y, 140);
  EXPECT_EQ(drag.mask & 0x100, 0x100u) << "button 1 held during the drag";
  EXPECT_EQ(wheel.rotation, -1);
}

TEST_F(InputHook, StopFromAnotherThreadEndsTheHookAndASecondStopIsSilent) {
  start(1, 1);
  testing::internal::CaptureStdout();
  input_hook_stop();
  hook_thread.join();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("info: uiohook stopped\n"), std::string::npos);
  EXPECT_TRUE(started_ok);
  EXPECT_TRUE(hook_running.load()) << "a successful end sets the flag again";
  hook_running.exchange(false);
  testing::internal::CaptureStdout();
  input_hook_stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // That stop found no hook; it is remembered, so a hook started now (as
  // main does after a connection closed early) ends as soon as it is up.
  bool ok = false;
  std::thread late([&] { ok = input_hook_start(); });
  late.join();
  EXPECT_TRUE(ok);
  hook_running.exchange(false);
}

}  // namespace
