// The client's limits in a test build: each the value of the list in
// tests/CMakeLists.txt (SHORT_<name>), in place of the program's own.
#include "net/net_limits.h"

const net_limits net_limit = {.server_silence_ms = SHORT_server_silence_ms,
                               .tcp_user_timeout_ms = SHORT_tcp_user_timeout_ms,
                               .tcp_keepalive_idle_s = SHORT_tcp_keepalive_idle_s,
                               .tcp_keepalive_interval_s = SHORT_tcp_keepalive_interval_s};
