// The files the receiver keeps between runs (its token, its certificate),
// in the user's state directory.
#pragma once

#include <string>

/**
 * The state directory: $XDG_STATE_HOME/cv_client (by default
 * ~/.local/state/cv_client) on Linux, %LOCALAPPDATA%\cv_client on Windows;
 * "" when the system names no such place.
 */
std::string state_directory();

/** The path of name in the state directory; "" when there is none. */
std::string state_file(const std::string &name);

/**
 * Reads a whole file of at most limit bytes into text; a secret's file that
 * others may read is made the user's alone again.
 * \returns false when it cannot.
 */
bool state_file_read(const std::string &path, std::string &text, size_t limit, bool secret);

/**
 * Writes text as the whole of path: its directory made as needed (for the
 * user alone), the file written whole before it replaces an older one,
 * readable by the user alone when secret is set.
 * \returns false when it cannot.
 */
bool state_file_write(const std::string &path, const std::string &text, bool secret);
