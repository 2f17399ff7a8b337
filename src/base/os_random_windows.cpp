// The system's preferred generator, through BCryptGenRandom.
#include "base/os_random.h"

// windows.h first: bcrypt.h builds on its types.
#include <windows.h>

#include <bcrypt.h>

bool os_random(void *buffer, size_t size) {
  return BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                         BCRYPT_USE_SYSTEM_PREFERRED_RNG) == 0;
}
