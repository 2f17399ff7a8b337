#include <winsock2.h>

#include "base/socket_errors.h"

socket_error_kind socket_error_kind_of(int code) {
  switch (code) {
    case WSAECONNREFUSED: return socket_error_refused;
    case WSAEHOSTUNREACH:
    case WSAENETUNREACH:
    case WSAEHOSTDOWN:
    case WSAENETDOWN: return socket_error_unreachable;
    case WSAEADDRINUSE: return socket_error_in_use;
    case WSAEADDRNOTAVAIL: return socket_error_not_local;
    case WSAEACCES: return socket_error_denied;
    default: return socket_error_other;
  }
}
