// The Windows stop-signal path in-process: wine cannot produce a Ctrl+Break
// or close a console, so SIGBREAK and SIGINT are raised here, and the console
// routine the program registers is taken at its link seam (the import entry
// of SetConsoleCtrlHandler, forwarded to the real one) and called for each
// console event.
#include "control/stop_signal.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

std::vector<int> taken;
std::atomic<PHANDLER_ROUTINE> registered{nullptr};

BOOL WINAPI set_console_ctrl_handler(PHANDLER_ROUTINE routine, BOOL add) {
  registered.store(add ? routine : nullptr);
  static const auto real = reinterpret_cast<BOOL(WINAPI *)(PHANDLER_ROUTINE, BOOL)>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetConsoleCtrlHandler")));
  return real(routine, add);
}

}  // namespace

extern "C" {
void *__imp_SetConsoleCtrlHandler = reinterpret_cast<void *>(&set_console_ctrl_handler);
}

namespace {

TEST(StopSignalWindows, EverySigintAndSigbreakReachesTheHandler) {
  taken.clear();
  stop_requested.store(false);
  ASSERT_TRUE(stop_signal_install([](int signal_number) { taken.push_back(signal_number); }));
  raise(SIGBREAK);
  raise(SIGBREAK);
  raise(SIGINT);
  EXPECT_EQ(taken, (std::vector<int>{SIGBREAK, SIGBREAK, SIGINT}));
  EXPECT_TRUE(stop_requested.load());
  stop_signal_uninstall();
  EXPECT_EQ(signal(SIGINT, SIG_DFL), SIG_DFL) << "uninstall gives the signals back";
}

std::atomic<bool> stop_done{false};

TEST(StopSignalWindows, ClosingTheConsoleLogoffAndShutdownStopBeforeTheRoutineReturns) {
  for (const DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
    stop_requested.store(false);
    stop_done.store(false);
    ASSERT_TRUE(stop_signal_install([](int) {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));  // a stop takes a while
      stop_done.store(true);
    }));
    const PHANDLER_ROUTINE routine = registered.load();
    ASSERT_NE(routine, nullptr) << "a console routine is registered";
    BOOL handled = FALSE;
    std::thread system_thread([&] { handled = routine(event); });  // as the system would call it
    system_thread.join();
    EXPECT_TRUE(handled) << event;
    EXPECT_TRUE(stop_done.load()) << event << ": the stop is done when the routine returns";
    EXPECT_TRUE(stop_requested.load()) << event;
    stop_signal_uninstall();
    EXPECT_EQ(registered.load(), nullptr) << "uninstall takes the routine back";
  }
}

TEST(StopSignalWindows, CtrlCAndCtrlBreakAreLeftToTheRuntime) {
  taken.clear();
  ASSERT_TRUE(stop_signal_install([](int signal_number) { taken.push_back(signal_number); }));
  const PHANDLER_ROUTINE routine = registered.load();
  ASSERT_NE(routine, nullptr);
  EXPECT_FALSE(routine(CTRL_C_EVENT));
  EXPECT_FALSE(routine(CTRL_BREAK_EVENT));
  EXPECT_TRUE(taken.empty()) << "they come as SIGINT and SIGBREAK instead";
  stop_signal_uninstall();
}

}  // namespace
