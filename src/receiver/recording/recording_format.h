// The recording file (docs/recording.md): one capture connection, its
// batches exactly as they arrived, each with its arrival time. A header
// (magic, version, the connection's start on the wall clock and on the
// receiver's monotonic clock, the peer, the first name block), then one
// record per batch: the time since the record before, the batch after its
// name block with runs of zeros shortened (a new name block when it
// changed), each record sealed by its CRC-32, and an end record when the
// connection closed. Append-only; a
// file cut anywhere reads to its last whole record. Pure: bytes in, bytes out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char recording_magic[6] = {'C', 'V', 'R', 'E', 'C', 0};
inline constexpr uint16_t recording_version = 1;
/** What the recordings of a --record directory may hold when --record-max does not say, in MB. */
inline constexpr uint64_t recording_default_max_mb = 1024;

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

struct recording {
  recording_header header;
  std::vector<recorded_batch> batches;
  bool ended = false;        // the connection's end was recorded: the file is whole
  size_t bytes_read = 0;     // up to the end of the last whole record
  size_t bytes_total = 0;    // the file's size: more than bytes_read when it was cut
  uint64_t ended_at_us = 0;  // when the connection closed (ended)
  size_t damaged_at = 0;     // where a record fails its check (its CRC-32, its kind, its runs); 0: none does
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
 * Reads a recording. \returns null, or why it is no recording at all (then
 * nothing is read); a file cut short reads to its last whole record.
 */
const char *recording_read(std::string_view file, recording &out);
