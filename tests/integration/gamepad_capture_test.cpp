// Gamepad capture with the real SDL and virtual gamepads.
#include "capture/gamepad_capture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "capture/event_queue.h"
#include "eventually.h"
#include "virtual_gamepad.h"

namespace {

using namespace std::chrono_literals;

struct pad_event {
  uint32_t type, which;
  uint8_t part;   // button or axis
  uint8_t down;   // button events
  int16_t value;  // axis events
};

class GamepadCapture : public testing::Test {
 protected:
  void SetUp() override {
    gamepad_event_queue.drain([](const gamepad_record &) {});
    testing::internal::CaptureStdout();
    capturing = true;
  }
  void TearDown() override {
    gamepad_stop();
    // Failure reports went to the captured stream too: show them.
    if (capturing) {
      const std::string out = testing::internal::GetCapturedStdout();
      if (HasFailure()) std::fputs(out.c_str(), stderr);
    }
  }
  std::string output() {
    capturing = false;
    const std::string out = testing::internal::GetCapturedStdout();
    if (HasFailure()) std::fputs(out.c_str(), stderr);
    return out;
  }
  void start_and_wait_for_sdl() {
    ASSERT_TRUE(gamepad_start());
    ASSERT_TRUE(eventually([] { return SDL_WasInit(SDL_INIT_GAMEPAD) != 0; }));
  }
  // Collects queued records until one satisfies done.
  std::vector<pad_event> collect_until(const std::function<bool(const pad_event &)> &done) {
    bool finished = false;
    eventually([&] {
      gamepad_event_queue.drain([&](const gamepad_record &r) {
        pad_event e{gamepad_record_type(r), gamepad_record_which(r), read_field(r, gamepad_field::button),
                    read_field(r, gamepad_field::down), read_field(r, gamepad_field::value)};
        events.push_back(e);
        if (done(e)) finished = true;
      });
      return finished;
    });
    return events;
  }
  static void push_device_event(uint32_t type, SDL_JoystickID which) {
    SDL_Event e{};
    e.type = type;
    e.gdevice.which = which;
    SDL_PushEvent(&e);
  }

  std::vector<pad_event> events;
  bool capturing = false;
};

TEST_F(GamepadCapture, PadLifecycleArrivesInOrderAndIsClosedOnRemoval) {
  start_and_wait_for_sdl();
  const SDL_JoystickID id = attach_virtual_gamepad("Test Pad");
  ASSERT_NE(id, 0u) << SDL_GetError();
  collect_until([](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_ADDED; });
  SDL_Joystick *joystick = SDL_OpenJoystick(id);
  ASSERT_NE(joystick, nullptr) << SDL_GetError();
  // A virtual pad's state is sampled once per update: wait for each change.
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, true);
  collect_until([](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN; });
  SDL_SetJoystickVirtualButton(joystick, SDL_GAMEPAD_BUTTON_SOUTH, false);
  collect_until([](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_BUTTON_UP; });
  SDL_SetJoystickVirtualAxis(joystick, SDL_GAMEPAD_AXIS_LEFTX, 16000);
  collect_until(
      [](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && e.value == 16000; });
  SDL_CloseJoystick(joystick);
  SDL_DetachVirtualJoystick(id);
  collect_until([](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_REMOVED; });

  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().type, SDL_EVENT_GAMEPAD_ADDED) << "announced before any of its records";
  EXPECT_EQ(events.back().type, SDL_EVENT_GAMEPAD_REMOVED);
  std::vector<std::string> changes;
  for (const pad_event &e : events) {
    EXPECT_EQ(e.which, id);
    if (e.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN || e.type == SDL_EVENT_GAMEPAD_BUTTON_UP)
      changes.push_back("button " + std::to_string(e.part) + (e.down ? " down" : " up"));
    // SDL may repeat an axis value; the value's arrival is what counts.
    const std::string axis = "axis " + std::to_string(e.part) + " " + std::to_string(e.value);
    if (e.type == SDL_EVENT_GAMEPAD_AXIS_MOTION && e.value != 0 &&
        (changes.empty() || changes.back() != axis))
      changes.push_back(axis);
  }
  EXPECT_EQ(changes, (std::vector<std::string>{"button 0 down", "button 0 up", "axis 0 16000"}));
  // SDL announces a virtual pad twice; it must still be closed for good.
  EXPECT_EQ(SDL_GetGamepadFromID(id), nullptr);
  gamepad_stop();
  EXPECT_TRUE(gamepad_table.empty());
  const std::string out = output();
  EXPECT_NE(out.find("info: Found gamepad with id " + std::to_string(id) + "\n"), std::string::npos);
  EXPECT_NE(out.find("info: Gamepad with id " + std::to_string(id) + " disconnected\n"), std::string::npos);
  EXPECT_NE(out.find("info: Initializing SDL2 for gamepad input (compile-time: "), std::string::npos);
}

TEST_F(GamepadCapture, RemovalOfAnUnknownIdIsQueuedAndQuitEndsTheThreadAfterTheDrain) {
  start_and_wait_for_sdl();
  push_device_event(SDL_EVENT_QUIT, 0);
  push_device_event(SDL_EVENT_GAMEPAD_REMOVED, 9999);
  collect_until([](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_REMOVED; });
  ASSERT_EQ(events.size(), 1u) << "the quit event is not queued";
  EXPECT_EQ(events[0].which, 9999u);
  EXPECT_TRUE(eventually([] { return !gamepad_running.load(); }));
  EXPECT_TRUE(eventually([] { return SDL_WasInit(0) == 0; })) << "the thread tore SDL down";
  const auto before = std::chrono::steady_clock::now();
  gamepad_stop();
  EXPECT_LT(std::chrono::steady_clock::now() - before, 1s) << "joins the ended thread at once";
  EXPECT_NE(output().find("info: Gamepad with id 9999 disconnected\n"), std::string::npos);
}

TEST_F(GamepadCapture, FailedInitKeepsTheThreadIdleUntilStopped) {
  SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "no-such-driver");
  ASSERT_TRUE(gamepad_start());
  // The hint stays until the thread has tried it, however long that takes.
  const bool failed = eventually([] { return gamepad_failed.load(); });
  SDL_ResetHint(SDL_HINT_VIDEO_DRIVER);
  ASSERT_TRUE(failed) << "the thread reports that SDL did not start";
  EXPECT_TRUE(gamepad_running.load()) << "and idles until stopped";
  gamepad_stop();
  const std::string out = output();
  const size_t at = out.find("error: Couldn't initialize SDL: ");
  ASSERT_NE(at, std::string::npos) << out;
  EXPECT_NE(out.find("\n\n", at), std::string::npos) << "the error line is followed by an empty line";
}

TEST_F(GamepadCapture, StopsBeforeStartTwiceAndConcurrently) {
  gamepad_stop();
  gamepad_stop();
  ASSERT_TRUE(gamepad_start());
  EXPECT_TRUE(gamepad_start()) << "a running thread is not started twice";
  std::thread other([] { gamepad_stop(); });
  gamepad_stop();
  EXPECT_FALSE(gamepad_thread.joinable());  // joined when this stop returned
  other.join();
  EXPECT_FALSE(gamepad_running.load());
}

// Every stop tears SDL down and every start brings it up again, in one
// process, with a pad plugged in each time: what SDL loads and unloads
// (XInput on Windows) goes and comes back twenty times.
TEST_F(GamepadCapture, StartsAndStopsTwentyTimesInOneProcess) {
  for (int cycle = 0; cycle < 20; ++cycle) {
    start_and_wait_for_sdl();
    ASSERT_NE(attach_virtual_gamepad("Cycle Pad"), 0u) << SDL_GetError();
    events.clear();
    collect_until([](const pad_event &e) { return e.type == SDL_EVENT_GAMEPAD_ADDED; });
    gamepad_stop();
    ASSERT_FALSE(gamepad_thread.joinable()) << "cycle " << cycle;
    ASSERT_EQ(SDL_WasInit(0), 0u) << "cycle " << cycle << ": SDL was torn down";
  }
}

TEST(SdlVersion, SplitsTheRuntimeNumber) {
  const sdl_version_parts parts = sdl_version_split(3002022);
  EXPECT_EQ(parts.major, 3);
  EXPECT_EQ(parts.minor, 2);
  EXPECT_EQ(parts.micro, 22);
}

}  // namespace
