// mongoose's random bytes (the masks of the frames sent, handshake keys,
// TLS) from the kernel's generator, one system call each time: mongoose's
// own opens, reads and closes /dev/urandom for every call, that is for every
// batch the client sends.
#include <mongoose.h>

#include "base/os_random.h"

bool mg_random(void *buf, size_t len) { return os_random(buf, len); }
