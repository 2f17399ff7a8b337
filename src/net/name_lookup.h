// Name lookup that never holds up the network thread: a lookup is started,
// polled between network polls, and may be given up at any moment, so that a
// name server that does not answer delays neither the run nor a stop.
#pragma once

#include <string>
#include <vector>

struct name_lookup;

/**
 * Starts resolving host, for a TCP connection to port, with the system's
 * resolver (hosts file, then DNS, as the system is configured).
 * \returns the lookup, or null with problem set when it could not start.
 */
name_lookup *name_lookup_start(const std::string &host, const std::string &port, const char **problem);

/**
 * Whether the lookup has finished. When it has, it is released, and either
 * addresses holds every address the resolver gave, in its order of
 * preference, as URL hosts ("192.0.2.7", "[::1]"), or problem holds the
 * resolver's message.
 * \returns false while the resolver is still at work.
 */
bool name_lookup_finished(name_lookup *lookup, std::vector<std::string> &addresses, const char **problem);

/** Gives up a lookup that has not finished; it is released once the resolver lets go of it. */
void name_lookup_abandon(name_lookup *lookup);
