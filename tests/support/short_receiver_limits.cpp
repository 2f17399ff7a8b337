// The receiver's limits in a test build: each the value of the list in
// tests/CMakeLists.txt (SHORT_<name>), in place of the program's own.
#include "receiver/admission/receiver_limits.h"

const receiver_limits receiver_limit = {.handshake_ms = SHORT_handshake_ms,
                                        .frame_stalled_ms = SHORT_frame_stalled_ms,
                                        .frame_incomplete_ms = SHORT_frame_incomplete_ms,
                                        .answer_stall_ms = SHORT_answer_stall_ms};
