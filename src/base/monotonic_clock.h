// The clock the benchmark tools share: the injector stamps each injected
// event and cv_receiver each arrival with it, so the two can be subtracted.
#pragma once

#include <cstdint>
#include <ctime>

/** Nanoseconds of CLOCK_MONOTONIC (system-wide, never set back). */
inline uint64_t monotonic_ns() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}
