#include "net/net_limits.h"

const net_limits net_limit = {.server_silence_ms = 90000,
                              .tcp_user_timeout_ms = 5000,
                              .tcp_keepalive_idle_s = 5,
                              .tcp_keepalive_interval_s = 2};
