// What the server has been told of the input's state, and the input held
// back while the server does not keep up.
//
// Every record handed to the server passes note(), which keeps the state it
// leaves on the server's side: the keys and mouse buttons held, the pads
// connected, their axes and buttons. While the server does not keep up,
// records go to hold() instead, which keeps only what a later catch-up
// needs: per key and mouse button its latest record, the pointer's latest
// position, the wheel's notches summed per direction, per pad axis and
// button its latest record, and the pads' arrivals and departures in order.
// The mouse's own motion (--raw-motion) is summed. Key-typed and click
// records and the moves between are dropped. catch_up()
// then gives the records that bring the server from what it was told to the
// current state. What is held is bounded by the number of keys, buttons,
// axes and pads, however long the server stalls.
#pragma once

#include <bitset>
#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

#include "wire/records.h"

class input_state {
 public:
  /** Notes a record handed to the server. */
  void note(const input_record &record);
  void note(const gamepad_record &record);

  /** Holds a record back, coalesced with what is held already. */
  void hold(const input_record &record);
  void hold(const gamepad_record &record);

  /** Records held back since the last catch-up. */
  uint64_t held() const { return held_; }

  /**
   * Appends to inputs and pads the records that bring the server from the
   * state it was told to the current one, notes them as told, and forgets
   * what was held: the pointer's latest position, the releases and then the
   * presses of exactly the keys and buttons whose state differs, the summed
   * wheel notches, the mouse's own motion summed, the pads that went and
   * came, in order, and the pads' axes and buttons that differ.
   */
  void catch_up(std::vector<input_record> &inputs, std::vector<gamepad_record> &pads);

 private:
  static constexpr unsigned axis_limit = 16;    // SDL has 6
  static constexpr unsigned button_limit = 64;  // SDL has 26
  struct told_pad {
    int16_t axes[axis_limit] = {};
    uint64_t buttons = 0;
  };

  // Told state.
  std::bitset<0x30000> held_switches_;  // keys and mouse buttons held, by switch id
  std::unordered_map<uint32_t, told_pad> pads_;

  // Held back.
  uint64_t held_ = 0;
  std::vector<input_record> switches_;                 // latest record per switch, in first-change order
  std::unordered_map<uint32_t, size_t> switch_index_;  // switch id -> its place in switches_
  input_record pointer_{};
  bool pointer_moved_ = false;
  struct wheel_sum {
    input_record latest{};
    int32_t rotation = 0;
  } wheels_[2];  // vertical, horizontal
  struct motion_sum {
    input_record latest{};
    int64_t dx = 0, dy = 0;
    bool moved = false;
  } motion_;                                      // the mouse's own, summed
  std::vector<gamepad_record> device_events_;     // pads added and removed, in order
  std::map<uint64_t, gamepad_record> pad_parts_;  // latest record per pad axis and button
};
