/*
 * Times one 30 ms sleep on the steady clock and requires that zero returns.
 */
#include "base/sleep.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

TEST(SleepMs, SleepsAtLeastTheGivenTime) {
  const auto start = std::chrono::steady_clock::now();
  sleep_ms(30);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
  sleep_ms(0);
}

}  // namespace
