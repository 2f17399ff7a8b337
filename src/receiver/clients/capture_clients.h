// The capture clients: connections of cv_client (or any sender of batches)
// once upgraded. Each batch is decoded and handed to the sinks in turn (the
// printed lines, the overlay's pages: batch_sink.h); what a client sends is
// counted, and what it makes the receiver hold is bounded.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <vector>

#include "receiver/clients/batch_sink.h"

/**
 * A client that leaves this much of what it is sent (pongs, say) unread is
 * dropped. cv_client sends about 210 kB/s at most, each batch in one go.
 */
inline constexpr size_t capture_unread_limit = 1024 * 1024;

/** Where every client's batches, texts and closing go, in order. */
void capture_clients_send_to(std::vector<batch_sink *> sinks);

/** Takes c, now upgraded, as a capture client, with a handler of its own for the rest of its life. */
void capture_client_open(mg_connection *c);
