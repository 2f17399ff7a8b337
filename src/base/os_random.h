// Random bytes from the operating system's generator, for secrets.
#pragma once

#include <cstddef>

/** Fills buffer with size random bytes. \returns false when the system gave none. */
bool os_random(void *buffer, size_t size);
