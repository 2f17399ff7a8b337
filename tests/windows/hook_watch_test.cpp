// The watch that restarts a hook Windows removed, with the hook library and
// the system's last-input time replaced at their link seams: the fake hook
// runs until stopped and delivers nothing, while the last input moves on.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "capture/input_hook.h"
#include "control/settings.h"
#include "eventually.h"
#include "fake_uiohook.h"

namespace {

// Atomic because the test thread sets it while the code under test may read it from another
// thread.
std::atomic<bool> input_moves{false};
std::atomic<int> hook_thread_priority{THREAD_PRIORITY_NORMAL};

BOOL WINAPI last_input(LASTINPUTINFO *info) {
  // The current tick makes input look as if it had just happened at every query; zero makes it
  // look long past.
  info->dwTime = input_moves.load() ? GetTickCount() : 0;
  return TRUE;
}

}  // namespace

extern "C" {
// Calls to an imported function go through this pointer, so defining it here sends them to the
// fake. It needs C linkage, or the name would be mangled and not match.
void *__imp_GetLastInputInfo = reinterpret_cast<void *>(&last_input);
}

namespace {

using namespace std::chrono_literals;

uiohook_event enabled() {
  uiohook_event e{};
  e.type = EVENT_HOOK_ENABLED;
  return e;
}

class HookWatch : public testing::Test {
 protected:
  void SetUp() override {
    fake_hook = {};
    fake_hook.events = {enabled()};
    fake_hook.runs_until_stopped = true;
    fake_hook.on_run = [] { hook_thread_priority.store(GetThreadPriority(GetCurrentThread())); };
    fake_hook_runs.store(0);
    client_config = {};
    client_config.keyboard = 1;
    // Capture starts here and ends in run_until, so a test can call run_until just once.
    testing::internal::CaptureStdout();
  }
  std::string run_until(int runs) {
    bool ok = false;
    std::thread hook([&] { ok = input_hook_start(); });
    const bool reached = eventually([&] { return fake_hook_runs.load() >= runs; }, 5000ms);
    // Waiting on after the count is reached lets a surplus restart show up in the tests' exact
    // counts.
    std::this_thread::sleep_for(1500ms);  // the watch has looked several times since
    input_hook_stop();
    // Only after the join may ok be read, as the hook thread writes it without a lock.
    hook.join();
    EXPECT_TRUE(reached) << "the hook ran " << fake_hook_runs.load() << " times";
    EXPECT_TRUE(ok);
    // Clears the global flag so that the next test starts from a stopped hook.
    hook_running.exchange(false);
    return testing::internal::GetCapturedStdout();
  }
};

constexpr const char *removed_line =
    "info: Windows had removed the keyboard and mouse hook (it did not answer in time); starting it again\n";

size_t count_of(const std::string &text, const std::string &part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST_F(HookWatch, AHookThatDeliversNothingWhileInputMovesIsStartedAgain) {
  // Set before the hook starts, so the watch sees moving input from its first look.
  input_moves.store(true);
  const std::string out = run_until(2);
  input_moves.store(false);
  EXPECT_EQ(fake_hook_runs.load(), 2) << "once more; the next report waits twice as long";
  EXPECT_EQ(count_of(out, removed_line), 1u) << out;
  EXPECT_EQ(count_of(out, "info: uiohook started\n"), 2u) << out;
  EXPECT_EQ(count_of(out, "info: uiohook stopped\n"), 1u) << "the restart is no stop: " << out;
  EXPECT_EQ(hook_thread_priority.load(), THREAD_PRIORITY_ABOVE_NORMAL);
}

TEST_F(HookWatch, WithoutInputTheHookIsLeftAlone) {
  input_moves.store(false);
  const std::string out = run_until(1);
  EXPECT_EQ(fake_hook_runs.load(), 1);
  EXPECT_EQ(count_of(out, removed_line), 0u) << out;
  // The hook ran on its own thread, so a raised priority here would mean the wrong thread was
  // changed.
  EXPECT_EQ(GetThreadPriority(GetCurrentThread()), THREAD_PRIORITY_NORMAL)
      << "the test's own thread untouched";
}

}  // namespace
