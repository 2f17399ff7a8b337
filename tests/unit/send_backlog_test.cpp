// What waits unsent, how old its oldest batch is, and how long the server
// has taken nothing.
#include "net/send_backlog.h"

#include <gtest/gtest.h>

namespace {

TEST(SendBacklog, TheOldestWaitingBatchGivesTheAge) {
  send_backlog backlog;
  backlog.reset(1000);
  EXPECT_EQ(backlog.oldest_age(1000), 0u);
  backlog.sent(100, 1000);  // batches of 100 bytes at 1000, 1005, 1010
  backlog.measure(100, 1005);
  backlog.sent(100, 1005);
  backlog.measure(200, 1010);
  backlog.sent(100, 1010);
  backlog.measure(300, 1200);  // nothing taken: the first still waits
  EXPECT_EQ(backlog.unsent(), 300u);
  EXPECT_EQ(backlog.oldest_age(1200), 200u);
  backlog.measure(150, 1300);  // the first and half the second have gone
  EXPECT_EQ(backlog.oldest_age(1300), 295u);
  backlog.measure(100, 1400);
  EXPECT_EQ(backlog.oldest_age(1400), 390u);
  backlog.measure(0, 1500);
  EXPECT_EQ(backlog.oldest_age(1500), 0u);
}

TEST(SendBacklog, SilenceCountsOnlyWhileTheServerTakesNothing) {
  send_backlog backlog;
  backlog.reset(0);
  backlog.sent(500, 0);
  backlog.measure(500, 10000);
  EXPECT_EQ(backlog.silent_for(10000), 10000u);
  backlog.measure(400, 20000);  // it took some
  EXPECT_EQ(backlog.silent_for(20000), 0u);
  backlog.measure(400, 50000);
  EXPECT_EQ(backlog.silent_for(50000), 30000u);
  backlog.sent(100, 50000);  // more handed over is no sign of the server
  backlog.measure(500, 60000);
  EXPECT_EQ(backlog.silent_for(60000), 40000u);
  backlog.measure(0, 61000);
  EXPECT_EQ(backlog.silent_for(61000), 0u) << "nothing waits";
}

}  // namespace
