// How long the receiver waits on a peer before it lets it go, in one place.
// The program links the values in receiver_limits.cpp; a test build links a
// definition of its own in their place, so that a test of what happens at a
// limit waits a second where a peer is given many.
#pragma once

#include <cstdint>

struct receiver_limits {
  uint64_t handshake_ms;         // a connection that has not upgraded in this long is closed
  uint64_t frame_stalled_ms;     // a frame of which nothing more came in this long is dropped...
  uint64_t frame_incomplete_ms;  // ...and one not whole in this long
  uint64_t answer_stall_ms;      // an answer of which the peer took nothing in this long is cut
};

/** The limits in force. */
extern const receiver_limits receiver_limit;
