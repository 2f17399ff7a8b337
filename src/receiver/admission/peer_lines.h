// Lines that peers cause (a refused request, a bad handshake, a cut
// answer): one per peer address and cause at a time, the rest counted and
// said as one line once a minute has passed, so that no peer on the LAN can
// fill the user's terminal.
#pragma once

#include <mongoose.h>

#include <cstdint>

inline constexpr uint64_t peer_lines_window_ms = 60000;

/**
 * Whether a line of cause (a static text, the key with the peer's address)
 * for c's peer is to be printed now; false when one was within the window,
 * then it is counted.
 */
bool peer_line_due(const mg_connection *c, const char *cause, uint64_t now_ms);

/** Says the counts of lines held back whose window has ended (looked at once a second); called from the loop.
 */
void peer_lines_tick(uint64_t now_ms);
