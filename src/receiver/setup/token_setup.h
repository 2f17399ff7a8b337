// The token other machines need: read from its file or made, required of
// every peer beyond loopback, and shown once, on one line, as what to paste
// on the other machines (the client's address for each of this machine's
// addresses, and a page's address).
#pragma once

#include <vector>

#include "net/ws_address.h"
#include "receiver/setup/receiver_options.h"

/**
 * Sets up the token for the listeners at bound (their ports as bound).
 * \returns false, its line said, when it cannot be read or kept.
 */
bool token_setup(const receiver_options &options, const std::vector<ws_address> &bound);
