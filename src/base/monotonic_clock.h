// The one clock both programs time things by: monotonic, system-wide, never
// set back, 64 bits of nanoseconds (no wrap in centuries of uptime).
// mongoose's own clock (mg_millis) is this one too, set at its link seam;
// the benchmark tools stamp injected events and arrivals with it, so that
// the two can be subtracted.
#pragma once

#include <cstdint>

/** Nanoseconds since an arbitrary start (the machine's boot): CLOCK_MONOTONIC, QueryPerformanceCounter. */
uint64_t monotonic_ns();
