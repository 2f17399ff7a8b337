// --replay: recordings played to the overlay pages as if live, through the
// pages' own sink (the same /events, so every mode, layout and the log work
// unchanged), several at once as several players in step (placed by their
// starts on the wall clock); at a speed from 0.1 to 8 times, paused, stepped
// a batch or a frame at a time, or sought to a time. /replay on a running
// receiver (loopback, or with the token) says where it is and takes its
// controls.
#pragma once

#include <mongoose.h>

#include <cstdint>
#include <string>
#include <vector>

#include "receiver/batch_sink.h"
#include "receiver/recording/recording_format.h"

inline constexpr double replay_speed_min = 0.1, replay_speed_max = 8;
/** A frame, for stepping: the stream's usual 60 a second. */
inline constexpr uint64_t replay_frame_us = 16667;

class replay {
 public:
  /** Reads the recordings at paths, to play to pages at speed. \returns false, said, when one cannot be read.
   */
  bool load(const std::vector<std::string> &paths, double speed);

  bool loaded() const { return !tracks_.empty(); }

  /**
   * From the loop: hands pages the batches now due (received at now_us,
   * the receiver's clock); the time runs from the first page's coming
   * (watched) on. \returns how long the loop may wait: limit_ms or less.
   */
  int tick(mg_mgr *manager, batch_sink &pages, uint64_t now_us, int limit_ms, bool watched = true);

  /**
   * A control of /replay's query: play, pause, step (a batch), frame (a
   * frame's time), speed=X, seek=MS. \returns the state as JSON, or "" for
   * a query it does not take.
   */
  std::string control(mg_mgr *manager, batch_sink &pages, std::string_view query, uint64_t now_us);

  /** Where it is: {"playing","speed","at_ms","length_ms","players"} as JSON. */
  std::string state() const;

 private:
  struct track {
    recording rec;
    std::string name;    // the file's, as the lines say it
    uint64_t offset_us;  // its start after the first recording's
    size_t next = 0;     // its next batch
    unsigned long id;    // as the pages know it: one no connection has
  };
  void feed_until(mg_mgr *manager, batch_sink &pages, uint64_t position_us, uint64_t now_us);
  void rewind(mg_mgr *manager, batch_sink &pages, uint64_t now_us);
  uint64_t length_us() const;

  std::vector<track> tracks_;
  double speed_ = 1;
  bool playing_ = true;
  double position_us_ = 0;  // in the recordings' time
  uint64_t last_us_ = 0;    // the receiver's clock at the last tick (0: not yet)
  bool begun_ = false;      // a page came: the time runs
};
