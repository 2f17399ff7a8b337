// Sleeping on the monotonic clock.
#pragma once

#include <cstdint>

/**
 * Blocks the calling thread for at least the given milliseconds of the steady
 * clock. A deadline past the clock's range is clamped to its end; the sleep is
 * cut into slices of at most one day, the clock re-read after each.
 */
void sleep_ms(uint64_t milliseconds);
