// Cutting text to a byte limit without splitting a UTF-8 character.
#pragma once

#include <cstddef>

/**
 * The length of text cut to at most max bytes: at max, unless byte max lies
 * inside a UTF-8 sequence that begins before it, in which case the whole
 * character is left out. Text that is not UTF-8 there is cut at max.
 */
size_t utf8_cut(const char *text, size_t length, size_t max);
