#include "receiver/admission/receiver_limits.h"

const receiver_limits receiver_limit = {
    .handshake_ms = 5000, .frame_stalled_ms = 5000, .frame_incomplete_ms = 30000, .answer_stall_ms = 10000};
