#include "net/net_limits.h"

const net_limits net_limit = {.server_silence_ms = 90000};
