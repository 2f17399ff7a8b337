// The Windows stop-signal path in-process: wine cannot produce a Ctrl+Break,
// so SIGBREAK and SIGINT are raised here. The C runtime resets a handler
// after each delivery; a second signal must still reach the program.
#include "control/stop_signal.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <vector>

namespace {

std::vector<int> taken;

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

}  // namespace
