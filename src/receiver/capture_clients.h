// The capture clients: connections of cv_client (or any sender of batches)
// once upgraded. Each batch is decoded and printed, one line per event,
// readable or as JSON, and handed to the overlay's stream; what a client
// sends is counted, and what it makes the receiver hold is bounded.
#pragma once

#include <mongoose.h>

#include <cstddef>

/**
 * A client that leaves this much of what it is sent (pongs, say) unread is
 * dropped. cv_client sends about 210 kB/s at most, each batch in one go.
 */
inline constexpr size_t capture_unread_limit = 1024 * 1024;

/** Prints events as JSON objects (--json) rather than words. */
void capture_clients_print_json(bool json);

/** Takes c, now upgraded, as a capture client, with a handler of its own for the rest of its life. */
void capture_client_open(mg_connection *c);
