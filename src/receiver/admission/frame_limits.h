// How long the receiver keeps part of a WebSocket frame: a connection whose
// frame has stopped coming, or has not come whole in time (receiver_limits.h),
// is dropped with a line.
// mongoose keeps the part that came, up to its 3 MB receive limit; every
// WebSocket connection, capture client or page, is held to this.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <cstdint>

/** The largest message the receiver takes: mongoose's receive limit. No client's batch is larger. */
inline constexpr size_t frame_size_max = MG_MAX_RECV_SIZE;

/** Looks at what c holds of a frame at now; drops it (with its line) past a limit. */
void frame_limits_check(mg_connection *c, uint64_t now_ms);

/** A frame of c came whole. */
void frame_limits_whole(const mg_connection *c);

/** c closed. */
void frame_limits_forget(const mg_connection *c);

/** The line for an error mongoose reports on c (its MG_EV_ERROR text), in words. */
void frame_limits_say_error(mg_connection *c, const char *mongoose_text);
