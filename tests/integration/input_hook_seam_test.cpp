// Status tables, stop paths, filtering and log routing of the hook, with the
// library replaced at its link seam.
#include <gtest/gtest.h>

#include <string>

#include "capture/event_queue.h"
#include "capture/capture_source.h"
#include "capture/input_hook.h"
#include "control/settings.h"
#include "fake_uiohook.h"

namespace {

struct output {
  std::string out, err;
};

template <typename F>
output capture(F &&f) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  f();
  output o;
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

class HookSeam : public testing::Test {
 protected:
  void SetUp() override {
    capture_source_choose("x11");  // the hook library, whatever the session
    // An earlier test's stop without a running hook is remembered for the
    // next hook to start; let one start and take it.
    fake_hook = {};
    fake_hook.events = {event(EVENT_HOOK_ENABLED)};
    capture([] { input_hook_start(); });
    fake_hook = {};
    client_config = {};
    hook_running.exchange(false);
    input_event_queue.drain([](const input_record &) {});
  }
  static uiohook_event event(event_type type) {
    uiohook_event e{};
    e.type = type;
    return e;
  }
};

TEST_F(HookSeam, RunStatusTable) {
  struct status_case {
    int status;
    bool result;
    const char *stderr_text;
  };
  const status_case cases[] = {
      {0x01, false, "[uiohook] An unknown hook error occurred. (0X1)\n"},
      {0x02, false, "[uiohook] Failed to allocate memory. (0X2)\n"},
      {0x20, false, "[uiohook] Failed to open X11 display. (0X20)\n"},
      {0x21, false, "[uiohook] Unable to locate XRecord extension. (0X21)\n"},
      {0x22, false, "[uiohook] Unable to allocate XRecord range. (0X22)\n"},
      {0x23, false, "[uiohook] Unable to allocate XRecord context. (0X23)\n"},
      {0x24, false, "[uiohook] Failed to enable XRecord context. (0X24)\n"},
      {0x30, false, "[uiohook] Failed to register low level windows hook. (0X30)\n"},
      {0x40, false, "[uiohook] Failed to enable access for assistive devices. (0X40)\n"},
      {0x42, false, "[uiohook] Failed to create apple event port. (0X42)\n"},
      {0x43, false, "[uiohook] Failed to create apple run loop source. (0X43)\n"},
      {0x44, false, "[uiohook] Failed to acquire apple run loop. (0X44)\n"},
      {0x45, false, "[uiohook] Failed to create apple run loop observer. (0X45)\n"},
      {0x25, true, ""},
      {0x31, true, ""},
      {0x41, true, ""},
  };
  for (const auto &c : cases) {
    fake_hook = {};
    fake_hook.run_status = c.status;
    hook_running.exchange(false);
    bool result = !c.result;
    const output o = capture([&] { result = input_hook_start(); });
    EXPECT_EQ(result, c.result) << c.status;
    EXPECT_EQ(o.err, c.stderr_text) << c.status;
    EXPECT_EQ(o.out, "") << c.status;
    EXPECT_FALSE(hook_running.load()) << c.status;
  }
}

TEST_F(HookSeam, SuccessSetsTheFlagAndTheFinalStopReportsTheLibrarysStatus) {
  bool result = false;
  capture([&] { result = input_hook_start(); });
  EXPECT_TRUE(result);
  EXPECT_TRUE(hook_running.load());

  const std::pair<int, std::string> stops[] = {
      {0x00, ""},
      {0x01, "[uiohook] An unknown hook error occurred. (0X1)\n"},
      {0x02, "[uiohook] Failed to allocate memory. (0X2)\n"},
      {0x25, "[uiohook] Failed to get XRecord context. (0X25)\n"},
      {0x20, ""},
  };
  for (const auto &[status, text] : stops) {
    hook_running.exchange(true);
    fake_hook.stop_status = status;
    const output o = capture([] { input_hook_stop(); });
    EXPECT_EQ(o.err, text) << status;
    EXPECT_EQ(o.out, "info: uiohook stopped\n") << status;
    EXPECT_FALSE(hook_running.load());
  }
  const int calls = fake_hook.stop_calls;
  const output o = capture([] { input_hook_stop(); });
  EXPECT_EQ(o.out + o.err, "");
  EXPECT_EQ(fake_hook.stop_calls, calls) << "no library call without a running hook";
}

TEST_F(HookSeam, DispatcherFiltersByCaptureSettings) {
  const event_type all[] = {
      EVENT_HOOK_ENABLED,  EVENT_KEY_TYPED,     EVENT_KEY_PRESSED,          EVENT_KEY_RELEASED,
      EVENT_MOUSE_CLICKED, EVENT_MOUSE_PRESSED, EVENT_MOUSE_RELEASED,       EVENT_MOUSE_MOVED,
      EVENT_MOUSE_DRAGGED, EVENT_MOUSE_WHEEL,   static_cast<event_type>(0), static_cast<event_type>(12),
      EVENT_HOOK_DISABLED};
  struct filter_case {
    int32_t keyboard, mouse;
    std::vector<uint16_t> queued;
  };
  const filter_case cases[] = {
      {1, 0, {3, 4, 5}},
      {0, 1, {6, 7, 9, 11, 13, 15}},
      {1, 1, {3, 4, 5, 6, 7, 9, 11, 13, 15}},
      {0, 0, {}},
  };
  for (const auto &c : cases) {
    fake_hook = {};
    for (event_type t : all) fake_hook.events.push_back(event(t));
    client_config.keyboard = c.keyboard;
    client_config.mouse = c.mouse;
    hook_running.exchange(false);
    const output o = capture([] { input_hook_start(); });
    EXPECT_EQ(o.out, "info: uiohook started\ninfo: uiohook exited\n");
    std::vector<uint16_t> queued;
    input_event_queue.drain([&](const input_record &r) { queued.push_back(input_record_type(r)); });
    EXPECT_EQ(queued, c.queued) << c.keyboard << c.mouse;
  }
}

TEST_F(HookSeam, EnabledSetsTheFlagDisabledLeavesIt) {
  uiohook_event enabled = event(EVENT_HOOK_ENABLED), disabled = event(EVENT_HOOK_DISABLED);
  capture([&] { input_hook_dispatch(&enabled, nullptr); });
  EXPECT_TRUE(hook_running.load());
  capture([&] { input_hook_dispatch(&disabled, nullptr); });
  EXPECT_TRUE(hook_running.load());
}

TEST_F(HookSeam, LogRoutingByLevelAndVerbose) {
  struct route_case {
    unsigned level;
    int32_t verbose;
    const char *out, *err;
  };
  const route_case cases[] = {
      {1, 0, "", ""}, {1, 1, "t", ""}, {2, 0, "t", ""}, {3, 0, "", "t"}, {4, 0, "", "t"},
      {0, 0, "", ""}, {0, 1, "t", ""}, {9, 0, "", ""},  {9, 1, "t", ""},
  };
  fake_hook.run_status = 0x31;  // installs the logger, returns at once
  capture([] { input_hook_start(); });
  for (const auto &c : cases) {
    client_config.verbose = c.verbose;
    const output through_library = capture([&] { fake_hook_log(c.level, "t"); });
    EXPECT_EQ(through_library.out, c.out) << c.level << c.verbose;
    EXPECT_EQ(through_library.err, c.err) << c.level << c.verbose;
    const output own = capture([&] { hook_log(c.level, "%s", "t"); });
    EXPECT_EQ(own.out, c.out);
    EXPECT_EQ(own.err, c.err);
  }
}

}  // namespace
