// Where the privilege prompt and the input helper are: pkexec, and
// cv-input-helper beside the program (a build tree) or in its private
// library directory (installed). One file defines them; a test build gives
// a stand-in of its own in its place.
#pragma once

#include <string>

/** The program that asks the user for permission and runs the helper as root (pkexec). */
const char *privilege_prompt_path();

/** The helper that privilege_prompt_path() runs, by absolute path. */
std::string input_helper_path();
