// Where the receiver keeps its token between runs, readable by the user
// alone: one file holding the 32 hex digits and a line break.
#pragma once

#include <string>

/** The default file: receiver-token in the state directory (state_files.h); "" when there is none. */
std::string token_file_default();

/**
 * Reads the token kept in path, or, when there is none yet or renew is
 * set, makes a new one and keeps it there (the directory is made as
 * needed, the file written whole before it replaces an older one). A
 * file there that may not be used (a link, a FIFO, another user's, one
 * that cannot be read: state_files.h) is an error, never replaced.
 * \returns null, or a static text saying what failed.
 */
const char *token_file_load(const std::string &path, bool renew, std::string &token);
