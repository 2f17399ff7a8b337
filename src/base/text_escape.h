// Showing text that came from the network: whatever bytes a client sends,
// what reaches the terminal or the JSON output holds no control sequence and
// no invalid UTF-8.
#pragma once

#include <string>
#include <string_view>

/**
 * Appends text for a terminal: printable UTF-8 as it is; control characters
 * (C0, DEL, C1), bytes that are not valid UTF-8, and the backslash itself as
 * \xNN escapes.
 */
void escape_for_terminal(std::string &out, std::string_view text);

/**
 * Appends text as the body of a JSON string: valid UTF-8 as it is, quote,
 * backslash and control characters escaped, every invalid byte as U+FFFD.
 */
void escape_for_json(std::string &out, std::string_view text);

/**
 * A path as the user may paste it: as it is, unless it holds what a
 * terminal would act on (then escaped as escape_for_terminal does,
 * backslashes and all).
 */
std::string path_for_terminal(const std::string &path);
