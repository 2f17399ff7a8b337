// What each capture connection holds, kept for the pages that come later:
// its client's name, its pads (descriptor, buttons held, axes), the keys
// and mouse buttons held, the last mask, when it last spoke; and the hello
// that tells a page of it. Pure: batches in, state and JSON out.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "receiver/pages/press_history.h"
#include "wire/batch_reader.h"

struct held_pad {
  std::string descriptor;
  std::bitset<256> buttons;       // any of the record's 256
  std::array<int16_t, 6> axes{};  // SDL's six
};

struct held_client {
  std::string name;
  bool greeted = false;  // a batch came: its name is known
  std::map<uint32_t, held_pad> pads;
  std::set<std::string> keys;  // held, by name
  std::set<uint16_t> buttons;  // mouse buttons held
  uint32_t mask = 0;           // the last keyboard or mouse record's modifiers and lock lights
  bool keyboard_used = false;  // a key record came (the page draws, among several, what a client used)
  bool mouse_used = false;     // a mouse record came
  uint64_t spoke_us = 0;       // when its last batch came
  // The records' times (ms, the client's clock) on the receiver's: the
  // smallest lag of a batch's newest record seen, learnt anew when the
  // client's clock goes back.
  int64_t lag_us = 0;
  bool lag_known = false;
};

/** The client names whose totals are kept at once. */
inline constexpr size_t totals_names_max = 256;

/** A client's counts for the receiver's life, by its name: a page reloaded, or the client back, keeps them.
 */
struct client_totals {
  std::map<std::string, uint64_t> keys;  // presses per key (a key's auto-repeat not counted)
  uint64_t presses = 0;
  uint64_t clicks = 0;    // mouse buttons pressed
  uint64_t max_kps = 0;   // the most key presses inside a second, by the records' times
  press_history history;  // the last ten minutes' presses and clicks, on the receiver's clock
};

class held_state {
 public:
  /**
   * A batch of connection's came, from client name: it is known by that
   * name from now. \returns whether a page is to be told of it anew (its
   * first batch, or a new name); its hello says then what it held before
   * the batch.
   */
  bool introduce(unsigned long connection, std::string_view name, uint64_t received_us);

  /**
   * Takes what a batch of connection's presses, lets go of, connects or
   * moves, up to pads_max pads and buttons_max mouse buttons at once.
   * \returns null, or why it holds more than it may (it is to be dropped).
   */
  const char *take(unsigned long connection, const batch_contents &contents, size_t pads_max,
                   size_t buttons_max, uint64_t received_us = 0);

  /** Every client's totals cleared (a page's ?reset=). */
  void reset_totals() {
    totals_.clear();
    no_room_ = false;
  }

  /** The connection closed: what it held is forgotten. \returns whether a batch of it had come. */
  bool forget(unsigned long connection, std::string &name);

  /** The connections a batch came from, the one that spoke last last. */
  std::vector<std::pair<unsigned long, const held_client *>> greeted() const;

  /**
   * The hello of a connection a batch came from (as JSON, its client's
   * totals in it, with the last history_steps steps of its presses), "" for
   * another.
   */
  std::string hello(unsigned long connection, uint64_t received_us, size_t history_steps = 0) const;

 private:
  void let_go_of_name(const std::string &name);

  std::unordered_map<unsigned long, held_client> clients_;  // by connection id
  std::map<std::string, client_totals> totals_;             // by client name
  std::unordered_map<std::string, size_t> live_names_;      // the connections known by each name now
  bool no_room_ = false;  // every counted name has a connection: none can go until one closes
};
