// The program's console lines: "<level>: <text>" on standard output, where
// the level word is "info" or "error". Each call is written as one unit, so
// lines from different threads never interleave.
#pragma once

inline constexpr const char *level_info = "info";
inline constexpr const char *level_error = "error";

/**
 * Prints "%s: " with the level word, then the formatted text, on standard
 * output, and flushes it. The format carries its own line end.
 */
void console_line(const char *level, const char *format, ...) __attribute__((format(printf, 2, 3)));

/** Prints "error: <what>" on standard error and aborts the process. */
[[noreturn]] void console_fatal(const char *what);
