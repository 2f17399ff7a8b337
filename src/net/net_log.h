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
 * net_log_sink as one piece, without its line end. A record that says what
 * the one before it said (its time stamp aside) is not printed again: how
 * often it came is said once a different record comes, or at net_log_flush.
 */
void net_log_char(char c, void *user);

/** Says how often the last record was repeated, if it was; on the thread that logged it. */
void net_log_flush();
