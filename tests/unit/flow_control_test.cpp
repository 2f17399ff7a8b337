// The flow rules on a fake clock: every mark, on both sides of it.
#include "net/flow_control.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/net_client.h"  // the cycle the rules are asked at
#include "net/net_limits.h"

namespace {

// What queued_bytes() reports and how often it was asked. Both outlive a test, so each test sets
// the one it relies on before calling next().
size_t queued = 0;
int queued_asked = 0;
size_t queued_bytes() {
  ++queued_asked;
  return queued;
}

// Puts a step into words in a fixed order: give-up, start, hold, catch-up, send. Expected strings
// must keep that order, and a step that does nothing gives an empty string.
std::string text(const flow_step &step) {
  auto cause = [](flow_cause c) {
    switch (c) {
      case flow_cause::behind: return "behind";
      case flow_cause::burst: return "burst";
      case flow_cause::silent: return "silent";
      case flow_cause::pings: return "pings";
      default: return "";
    }
  };
  std::string out;
  auto say = [&](const std::string &word) { out += (out.empty() ? "" : " ") + word; };
  if (step.give_up != flow_cause::none) say(std::string("give-up ") + cause(step.give_up));
  if (step.started != flow_cause::none) say(std::string("start ") + cause(step.started));
  if (step.hold) say("hold");
  if (step.catch_up) say("catch-up");
  if (step.send) say("send");
  return out;
}

// One call of next(): the first four numbers are passed in directly, while queued is what
// queued_bytes() answers if next() asks.
struct cycle {
  size_t unsent;
  uint64_t age_ms;
  uint64_t silent_ms;
  size_t pending;
  size_t queued;
  const char *expected;
};

constexpr size_t high = net_backlog_high_bytes, low = net_backlog_low_bytes, burst = net_batch_limit_bytes;
const uint64_t old = net_backlog_high_age_ms, silence = net_limit.server_silence_ms;

// Rows of one run share a flow_control, so a row's result depends on those before it. With low + 1
// bytes unsent the flow is still held after a start at high + 1, and only low itself releases it;
// a flow that never went over a mark sends even at exactly high bytes and exactly the age limit.
// Each limit is thus the last value still tolerated.
TEST(FlowControl, EveryMarkOnBothSides) {
  const std::vector<std::pair<const char *, std::vector<cycle>>> runs = {
      {"keeping up", {{0, 0, 0, 0, 100, "send"}, {high, old, 0, 0, burst, "send"}}},
      {"too much unsent, then down to the low mark",
       {{high + 1, 0, 0, 0, 0, "start behind hold"},
        {low + 1, 0, 0, 0, 0, "hold"},
        {low, 0, 0, 0, 0, "hold catch-up send"},
        {0, 0, 0, 0, 0, "send"}}},
      {"too old, then young again",
       {{100, old + 1, 0, 0, 0, "start behind hold"}, {100, old, 0, 0, 0, "hold catch-up send"}}},
      {"little unsent but still old",
       {{0, old + 1, 0, 0, 0, "start behind hold"}, {low, old + 1, 0, 0, 0, "hold"}}},
      {"a burst with nothing waiting is sent as its state at once",
       {{0, 0, 0, 0, burst + 1, "start burst hold catch-up send"},
        {0, 0, 0, 0, burst + 1, "start burst hold catch-up send"}}},
      {"a burst while the server lags stays held",
       {{low + 1, 0, 0, 0, burst + 1, "start burst hold"}, {low + 1, 0, 0, 0, 0, "hold"}}},
      {"silence", {{1, 0, silence, 0, 0, "send"}, {1, 0, silence + 1, 0, 0, "give-up silent"}}},
      {"silence while holding",
       {{high + 1, 0, 0, 0, 0, "start behind hold"}, {high + 1, 0, silence + 1, 0, 0, "give-up silent"}}},
      {"pings' answers pile up",
       {{0, 0, 0, net_unsent_limit, 0, "send"}, {0, 0, 0, net_unsent_limit + 1, 0, "give-up pings"}}},
  };
  for (const auto &[name, cycles] : runs) {
    // A fresh flow for each run, so that a hold or give-up cannot leak into the next one.
    flow_control flow;
    uint64_t now = 1000;
    for (const cycle &c : cycles) {
      queued = c.queued;
      EXPECT_EQ(text(flow.next({c.unsent, c.age_ms, c.silent_ms, c.pending, now}, queued_bytes)), c.expected)
          << name << ", at " << now;
      // The clock moves one network cycle per row, as it would between real calls.
      now += net_cycle_ms;
    }
  }
}

// Uses a clock that steps by 5 ms. The hold starts at 2005 and keeps that start time at 2010,
// although next() was called again while holding.
TEST(FlowControl, HoldsSinceTheCycleItStartedAndAsksTheQueuesOnlyWhenItMatters) {
  flow_control flow;
  queued_asked = 0;
  // Nothing is unsent, so only the size of the queues can show a burst, and they have to be asked.
  flow.next({0, 0, 0, 0, 2000}, queued_bytes);
  EXPECT_EQ(queued_asked, 1) << "keeping up: a burst is looked for";
  flow.next({high + 1, 0, 0, 0, 2005}, queued_bytes);
  EXPECT_EQ(queued_asked, 1) << "the backlog alone decides";
  EXPECT_TRUE(flow.holding());
  EXPECT_EQ(flow.holding_since_ms(), 2005u);
  // One byte above the low mark keeps the hold going, so the start time must not move.
  flow.next({low + 1, 0, 0, 0, 2010}, queued_bytes);
  EXPECT_EQ(queued_asked, 1) << "held back: the queues go into the held state whatever they hold";
  EXPECT_EQ(flow.holding_since_ms(), 2005u);
  // Nothing unsent and nothing old, so the hold ends in this very call.
  flow.next({0, 0, 0, 0, 2015}, queued_bytes);
  EXPECT_FALSE(flow.holding());
}

}  // namespace
