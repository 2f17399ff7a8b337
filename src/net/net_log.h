// mongoose's log text on the console, one "info" line per log record.
#pragma once

#include <cstddef>

/**
 * Prints one piece of log text as "info: <piece>"; a piece of length 0 or a
 * lone line end prints nothing.
 */
void net_log_sink(const char *text, size_t length, void *user);

/**
 * The function given to mongoose's log-output setter. mongoose hands over one
 * character at a time; a record's characters are gathered and passed to
 * net_log_sink as one piece, without its line end.
 */
void net_log_char(char c, void *user);
