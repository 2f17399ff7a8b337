// The last ten minutes of a client's presses, a quarter of a second a step:
// what a page that comes later (a reload, a browser source restarted) draws
// its keys-a-second graph and its actions a minute from, so that they go on
// where they were. Pure: presses in, the hello's JSON out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "base/json_writer.h"

class press_history {
 public:
  static constexpr uint64_t step_us = 250000;
  static constexpr size_t steps = 2400;  // ten minutes
  static constexpr uint64_t second_us = 1000000;

  /**
   * A key press (key) or a click at at_us, the receiver's clock.
   * \returns the key presses of the second up to it (its own included).
   */
  uint64_t note(uint64_t at_us, bool key);

  /**
   * Writes the hello's "history" member, a step each of the last count
   * (at most steps), the newest last (the one that holds now_us), from the
   * oldest of them that holds a press:
   * {"step_ms": 250, "kps": [the most keys a second within the step, or at
   * its start], "actions": [key presses and clicks],
   * "recent_keys_us", "recent_clicks_us": [the key presses and clicks of the
   * second before now_us, as microseconds before it, the oldest first]}.
   * Nothing is written when they hold no press.
   */
  void write(json_writer &json, uint64_t now_us, size_t count) const;

 private:
  struct step {
    uint16_t actions = 0, kps = 0;
  };
  // The keys a second at a step's start: the presses of the second before it.
  uint64_t kps_at(uint64_t index) const;

  std::vector<step> ring_;                 // made with the first press
  uint64_t newest_ = 0;                    // the newest step noted, as at_us / step_us
  std::deque<uint64_t> recent_us_;         // the key presses of the last second, oldest first
  std::deque<uint64_t> recent_clicks_us_;  // and the clicks
};
