// winsock2.h first: the others build on its types.
#include <winsock2.h>

#include <mstcpip.h>
#include <ws2tcpip.h>

#include <cstddef>
#include <cstdio>

#include "net/tcp_socket.h"
#include "net/net_limits.h"

// Windows Vista's retransmission limit; older mingw-w64 headers lack its name.
#ifndef TCP_MAXRT
#define TCP_MAXRT 5
#endif

namespace {

SOCKET socket_of(void *socket) { return static_cast<SOCKET>(reinterpret_cast<size_t>(socket)); }

void set_option(SOCKET s, int level, int name, int value) {
  setsockopt(s, level, name, reinterpret_cast<const char *>(&value), sizeof(value));  // best effort
}

// The words POSIX systems use for the same errors, so that the lines read
// the same on both.
const char *error_text(int error) {
  switch (error) {
    case WSAECONNRESET: return "Connection reset by peer";
    case WSAETIMEDOUT: return "Connection timed out";
    case WSAECONNREFUSED: return "Connection refused";
    case WSAECONNABORTED: return "Software caused connection abort";
    case WSAENETUNREACH: return "Network is unreachable";
    case WSAEHOSTUNREACH: return "No route to host";
    default: {
      static char text[32];  // the network thread's alone
      std::snprintf(text, sizeof(text), "Windows socket error %d", error);
      return text;
    }
  }
}

}  // namespace

void tcp_limit_send_buffer(void *socket) {
  set_option(socket_of(socket), SOL_SOCKET, SO_SNDBUF, tcp_send_buffer_bytes);
}

void tcp_watch_liveness(void *socket) {
  const SOCKET s = socket_of(socket);
  tcp_keepalive keepalive{1, net_limit.tcp_keepalive_idle_s * 1000, net_limit.tcp_keepalive_interval_s * 1000};
  DWORD returned = 0;
  WSAIoctl(s, SIO_KEEPALIVE_VALS, &keepalive, sizeof(keepalive), nullptr, 0, &returned, nullptr, nullptr);
  // TCP_MAXRT bounds retransmission, in seconds: the counterpart of Linux's
  // TCP_USER_TIMEOUT.
  tcp_set_user_timeout(socket, net_limit.tcp_user_timeout_ms);
}

void tcp_set_user_timeout(void *socket, unsigned milliseconds) {
  set_option(socket_of(socket), IPPROTO_TCP, TCP_MAXRT, static_cast<int>((milliseconds + 999) / 1000));
}

tcp_peek_result tcp_peek(void *socket, const char **error) {
  char byte;
  const int n = recv(socket_of(socket), &byte, 1, MSG_PEEK);
  if (n > 0) return tcp_peek_data;
  if (n == 0) return tcp_peek_closed;
  const int code = WSAGetLastError();
  if (code == WSAEWOULDBLOCK || code == WSAEINTR) return tcp_peek_data;
  *error = error_text(code);
  return tcp_peek_failed;
}

const char *tcp_pending_error(void *socket, int *code) {
  int error = 0;
  int size = sizeof(error);
  if (getsockopt(socket_of(socket), SOL_SOCKET, SO_ERROR, reinterpret_cast<char *>(&error), &size) != 0 ||
      error == 0)
    return nullptr;
  if (code) *code = error;
  return error_text(error);
}

const char *tcp_error_text(int code) { return error_text(code); }

void tcp_discard_unsent(void *socket) {
  const linger abort_on_close{1, 0};
  setsockopt(socket_of(socket), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char *>(&abort_on_close),
             sizeof(abort_on_close));
}

// Windows does not say how much of a socket's output waits unacknowledged;
// the send buffer is kept small instead, so that a stall shows in mongoose's.
size_t tcp_unsent_bytes(void *) { return 0; }
