// This machine's name, as other machines of the network may know it.
#pragma once

#include <string>

/** The host name (gethostname); "localhost" when the system gives none. */
std::string host_name();
