// The recording file (docs/recording.md): one capture connection, its
// batches exactly as they arrived, each with its arrival time. A header
// (magic, version, the connection's start on the wall clock and on the
// receiver's monotonic clock, the peer, the first name block), then one
// record per batch: the time since the record before, the batch after its
// name block with runs of zeros shortened (a new name block when it
// changed), each record sealed by its CRC-32, and an end record when the
// connection closed. Append-only; a file cut anywhere reads to its last
// whole record.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "receiver/admission/frame_limits.h"

inline constexpr char recording_magic[6] = {'C', 'V', 'R', 'E', 'C', 0};
inline constexpr uint16_t recording_version = 1;

struct recording_header {
  uint64_t wall_start_us = 0;       // microseconds since 1970-01-01 UTC, at the first batch
  uint64_t monotonic_start_us = 0;  // the receiver's monotonic clock then
  std::string peer;                 // address:port of the client
  std::string name_block;           // the first batch's 64 bytes
};

struct recorded_batch {
  uint64_t at_us;     // since the start
  std::string bytes;  // the batch, name block and all, as it arrived
};

/** The header's bytes. */
std::string recording_header_bytes(const recording_header &header);

/**
 * A batch's record, delta_us after the record before; name_block is the
 * one the file last recorded (it is updated when the batch has another).
 */
std::string recording_batch_record(uint64_t delta_us, std::string_view batch, std::string &name_block);

/** The end record: the connection closed delta_us after the last record. */
std::string recording_end_record(uint64_t delta_us);

/**
 * The most one record may decode to: the largest batch a client can send.
 * A record that would decode to more is damaged, whatever its check says.
 */
inline constexpr size_t recording_batch_max = frame_size_max;

/**
 * Reads a recording a record at a time, from a regular file (never a FIFO
 * or a device waited on) or from bytes in memory: what it holds is one
 * record and a window of the file, whatever the file's size. A file cut
 * anywhere reads to its last whole record; a record that fails its check
 * ends the reading there, and says where.
 */
class recording_reader {
 public:
  recording_reader() = default;
  recording_reader(const recording_reader &) = delete;
  recording_reader &operator=(const recording_reader &) = delete;
  ~recording_reader();

  /** \returns null, or why path is no recording that can be read (then nothing is read). */
  const char *open(const std::string &path);
  /** The same, of bytes the caller keeps while they are read. */
  const char *open_bytes(std::string_view file);

  const recording_header &header() const { return header_; }

  /** The next batch into out (its bytes' room reused). \returns false at the end, or where the reading stops.
   */
  bool next(recorded_batch &out);

  /** Back to the first record. */
  void rewind();

  bool ended() const { return ended_; }                  // the connection's end was read: the file is whole
  uint64_t ended_at_us() const { return ended_at_us_; }  // when the connection closed (ended)
  uint64_t bytes_read() const { return bytes_read_; }    // up to the end of the last whole record
  uint64_t bytes_total() const {
    return bytes_total_;
  }  // the file's size: more than bytes_read when it was cut
  uint64_t damaged_at() const { return damaged_at_; }  // where a record fails (0: none does)
  const char *damage() const { return damage_; }       // how it fails, when one does

 private:
  const char *read_header();
  bool need(size_t count);  // count bytes from at_ on in view_
  bool varint(uint64_t &value);
  bool damaged(uint64_t at, const char *how);

  std::FILE *file_ = nullptr;
  std::string window_;        // a file's bytes from window_start_ on
  std::string_view view_;     // the bytes in reach: the window, or the whole of bytes in memory
  uint64_t view_start_ = 0;   // the file's offset of view_[0]
  size_t at_ = 0, keep_ = 0;  // the next byte; the first one kept (the record being read)
  bool at_end_ = false;       // the file gave all it has
  recording_header header_;
  uint64_t first_record_ = 0;  // where the records begin
  std::string name_block_;
  uint64_t at_us_ = 0;
  bool ended_ = false, stopped_ = false;
  uint64_t ended_at_us_ = 0, bytes_read_ = 0, bytes_total_ = 0, damaged_at_ = 0;
  const char *damage_ = nullptr;
};
