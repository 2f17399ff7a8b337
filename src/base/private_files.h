// Where the program's own files are on Linux (its device module, its input
// helper): beside the program (a build tree), then in its private library
// directory (installed).
#pragma once

#include <array>
#include <string>

/** The places of the program's own file name, in the order to try them. */
std::array<std::string, 2> private_file_places(const char *name);
