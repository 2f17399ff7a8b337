// --record DIR: each capture connection kept as one file of its own
// (recording_format.h), its batches as they arrived. The loop hands each
// record to a writer thread and never waits on the disk; the writer
// appends, flushes every file at least once a second (so that a killed
// receiver or a power cut loses at most the last second), and keeps DIR
// within its bound, removing the oldest recordings first, with a line. A
// full disk, or a disk that does not keep up, is one line and the end of
// recording, never of the receiver.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "receiver/clients/batch_sink.h"

/** How long the writer lets what it wrote wait before it flushes it to the disk. */
inline constexpr unsigned recorder_flush_ms = 1000;
/** How often the writer takes what waits for it, unless this much waits. */
inline constexpr unsigned recorder_look_ms = 100;
inline constexpr size_t recorder_wake_bytes = 1024 * 1024;
/** What may wait for the writer; more is a disk that does not keep up. */
inline constexpr size_t recorder_queue_limit = 64 * 1024 * 1024;

class recorder : public batch_sink {
 public:
  ~recorder() override { stop(); }

  /** Records into dir (made the user's alone), at most max_bytes in it. \returns false, said, when it cannot.
   */
  bool start(const std::string &dir, uint64_t max_bytes);

  /** Ends every recording in order and joins the writer. */
  void stop();

  const char *take(const batch_from &from, const batch_contents &contents, uint64_t received_us) override;
  void closed(const batch_from &from, uint64_t now_us) override;

 private:
  struct open_file {
    uint64_t number = 0;  // the writer knows it by this
    std::string path;
    uint64_t last_us = 0;    // the time of its last record (monotonic)
    std::string name_block;  // the one it last recorded
  };
  struct chunk {
    uint64_t file;     // open_file::number
    std::string path;  // with create only
    std::string bytes;
    bool create = false;  // a new file: made first
    bool close = false;   // its last bytes: closed after
    std::string who;      // with create only: whose it is, for the line that names the file
  };
  void hand_over(chunk &&piece);
  void write_loop();

  std::string dir_;
  uint64_t max_bytes_ = 0;
  std::unordered_map<unsigned long, open_file> files_;  // the loop's: by connection id
  uint64_t files_made_ = 0;
  std::mutex lock_;  // guards what follows, the writer's and the loop's
  std::condition_variable wake_;
  std::deque<chunk> queue_;
  size_t queued_bytes_ = 0;
  bool stopping_ = false;
  std::atomic<bool> over_{false};  // recording has stopped (said once)
  std::thread writer_;
};
