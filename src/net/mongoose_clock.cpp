// mongoose's clock, replaced at its link seam (MG_ENABLE_CUSTOM_MILLIS): the
// program's own 64-bit monotonic clock, so that mongoose's timers and every
// time the network code compares with it never wrap (on Windows mongoose
// would use the 32-bit GetTickCount).
#include <cstdint>

#include "base/monotonic_clock.h"

extern "C" uint64_t mg_millis(void) { return monotonic_ns() / 1000000u; }
