#include "net/tcp_socket.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include "net/net_limits.h"

namespace {

// The handle's pointer value is the descriptor itself; it is converted, never dereferenced.
int fd_of(void *socket) { return static_cast<int>(reinterpret_cast<size_t>(socket)); }

void set_option(int fd, int level, int name, int value) {
  setsockopt(fd, level, name, &value, sizeof(value));  // best effort: an old kernel may lack one
}

}  // namespace

void tcp_watch_liveness(void *socket) {
  const int fd = fd_of(socket);
  set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
  set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, net_limit.tcp_keepalive_idle_s);
  set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, net_limit.tcp_keepalive_interval_s);
  set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, 3);
  // Also bounds unanswered keep-alive probes and, on Linux 5.11 and later,
  // a receive window the peer keeps shut.
  tcp_set_user_timeout(socket, net_limit.tcp_user_timeout_ms);
}

void tcp_set_user_timeout(void *socket, unsigned milliseconds) {
  // Zero does not mean failing at once: it gives the kernel's default back.
  set_option(fd_of(socket), IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(milliseconds));
}

void tcp_limit_send_buffer(void *socket) {
  set_option(fd_of(socket), SOL_SOCKET, SO_SNDBUF, tcp_send_buffer_bytes);
}

tcp_peek_result tcp_peek(void *socket, const char **error) {
  char byte;
  // The byte stays queued for the real reader, and the call never blocks.
  const ssize_t n = recv(fd_of(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (n > 0) return tcp_peek_data;
  // End of stream shows only once all received data has been read; until then the peek reports
  // data.
  if (n == 0) return tcp_peek_closed;
  if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return tcp_peek_data;
  *error = std::strerror(errno);
  return tcp_peek_failed;
}

const char *tcp_pending_error(void *socket, int *code) {
  int error = 0;
  socklen_t size = sizeof(error);
  if (getsockopt(fd_of(socket), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0) return nullptr;
  if (code) *code = error;
  return std::strerror(error);
}

const char *tcp_error_text(int code) { return std::strerror(code); }

void tcp_discard_unsent(void *socket) {
  // Linger switched on with a time of 0 is what turns close into a reset.
  const linger abort_on_close{1, 0};
  setsockopt(fd_of(socket), SOL_SOCKET, SO_LINGER, &abort_on_close, sizeof(abort_on_close));
}

size_t tcp_unsent_bytes(void *socket) {
  int unsent = 0;
  // A failed query reads as 0, just like an empty queue.
  return ioctl(fd_of(socket), SIOCOUTQ, &unsent) == 0 && unsent > 0 ? static_cast<size_t>(unsent) : 0;
}
