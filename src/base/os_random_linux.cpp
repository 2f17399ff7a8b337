// The kernel's generator, through getrandom(2).
#include "base/os_random.h"

#include <sys/random.h>

#include <cerrno>

bool os_random(void *buffer, size_t size) {
  auto *bytes = static_cast<unsigned char *>(buffer);
  while (size > 0) {
    const ssize_t got = getrandom(bytes, size, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}
