// This machine's name and addresses, as other machines of the network may know it.
#pragma once

#include <string>
#include <vector>

/** The host name (gethostname); "localhost" when the system gives none. */
std::string host_name();

/**
 * The addresses of this machine's interfaces that are up, loopback ones
 * excepted, as text: IPv4 first, then IPv6 (link-local ones left out),
 * each once, in the system's order.
 */
std::vector<std::string> host_addresses();
