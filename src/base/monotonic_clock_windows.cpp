// The performance counter: 64 bits, never wrapping in practice, unlike the
// 32-bit GetTickCount (49.7 days of uptime, which Fast Startup keeps across
// shutdowns).
#include "base/monotonic_clock.h"

// windows.h first: the others build on its types.
#include <windows.h>

uint64_t monotonic_ns() {
  static const uint64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return static_cast<uint64_t>(f.QuadPart);
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  const uint64_t ticks = static_cast<uint64_t>(now.QuadPart);
  // Whole seconds and the rest apart: ticks * 10^9 would overflow.
  return ticks / frequency * 1000000000u + ticks % frequency * 1000000000u / frequency;
}
