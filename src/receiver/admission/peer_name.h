// How the receiver names a connection's peer in its lines.
#pragma once

#include <mongoose.h>

#include <string>

/** The peer's address and port, "127.0.0.1:40000" or "[::1]:40000". */
std::string peer_name(const mg_connection *c);
