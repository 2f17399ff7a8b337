// mongoose's random bytes (the masks of the frames sent, handshake keys,
// TLS) from the kernel's generator, one system call each time: mongoose's
// own opens, reads and closes /dev/urandom for every call, that is for every
// batch the client sends.
#include <mongoose.h>
#include <sys/random.h>

#include <cerrno>

bool mg_random(void *buf, size_t len) {
  auto *bytes = static_cast<unsigned char *>(buf);
  while (len > 0) {
    const ssize_t got = getrandom(bytes, len, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes += got;
    len -= static_cast<size_t>(got);
  }
  return true;
}
