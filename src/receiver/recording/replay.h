// --replay: recordings played to the overlay pages as if live, through the
// pages' own sink (the same /events, so every mode, layout and the log work
// unchanged), several at once as several players in step (placed by their
// starts on the wall clock); at a speed from 0.1 to 8 times, paused, stepped
// a batch or a frame at a time, or sought to a time. Each is read as it
// plays, a batch ahead, whatever its size; one asked for while the receiver
// runs is looked through on a thread of its own first, never on the loop.
#pragma once

#include <mongoose.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "receiver/clients/batch_sink.h"
#include "receiver/recording/recording_format.h"

inline constexpr double replay_speed_min = 0.1, replay_speed_max = 8;
/** A frame, for stepping: the stream's usual 60 a second. */
inline constexpr uint64_t replay_frame_us = 16667;

class replay {
 public:
  ~replay();

  /** Reads the recordings at paths, to play to pages at speed. \returns false, said, when one cannot be read.
   */
  bool load(const std::vector<std::string> &paths, double speed);

  /**
   * The same for one recording, opened here and looked through on a
   * thread; it plays once tick() finds it ready. \returns false, said, when
   * it cannot be read.
   */
  bool load_later(const std::string &path);

  /** Whether something is played, or about to be. */
  bool loaded() const { return !tracks_.empty() || loading_; }

  /**
   * From the loop: hands pages the batches now due (received at now_us,
   * the receiver's clock); the time runs from the first page's coming
   * (watched) on; a page that came since the last tick (pages_opened
   * counts them) is told each player's pace. \returns how long the loop
   * may wait: limit_ms or less.
   */
  int tick(mg_mgr *manager, batch_sink &pages, uint64_t now_us, int limit_ms, bool watched = true,
           uint64_t pages_opened = 0);

  /**
   * A control of /replay's query: play, pause, step (a batch), frame (a
   * frame's time), speed=X, seek=MS. \returns the state as JSON, or "" for
   * a query it does not take.
   */
  std::string control(mg_mgr *manager, batch_sink &pages, std::string_view query, uint64_t now_us);

  /** Where it is: {"playing","speed","at_ms","length_ms","players"} as JSON ("loading" while it looks). */
  std::string state() const;

 private:
  struct track {
    std::unique_ptr<recording_reader> reader;
    std::string name;        // the file's, as the lines say it
    uint64_t offset_us = 0;  // its start after the first recording's
    uint64_t length_us = 0;  // its end, or its last batch's time when cut
    size_t batches = 0;
    recorded_batch next;  // its next batch, when has_next
    bool has_next = false;
    bool shown = false;    // a batch of it reached the pages
    unsigned long id = 0;  // as the pages know it: one no connection has
  };
  static bool open_track(const std::string &path, track &t);
  static void look_through(track &t);
  void place_tracks(size_t from);
  void feed_until(mg_mgr *manager, batch_sink &pages, uint64_t position_us, uint64_t now_us, bool quietly);
  void rewind(mg_mgr *manager, batch_sink &pages, uint64_t now_us);
  void tell_pace(mg_mgr *manager, batch_sink &pages, uint64_t now_us);
  uint64_t length_us() const;
  uint64_t next_due_us() const;

  std::vector<track> tracks_;
  double speed_ = 1;
  bool playing_ = true;
  double position_us_ = 0;   // in the recordings' time
  uint64_t last_us_ = 0;     // the receiver's clock at the last tick (0: not yet)
  bool begun_ = false;       // a page came: the time runs
  bool said_end_ = false;    // the end was said (once a play)
  uint64_t pages_told_ = 0;  // the pages opened when the pace was last told
  // A recording being looked through: the thread's own until looked_ is set.
  bool loading_ = false;
  std::thread looker_;
  std::atomic<bool> looked_{false};
  track looked_track_;
};
