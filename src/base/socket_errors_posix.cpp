#include <cerrno>

#include "base/socket_errors.h"

socket_error_kind socket_error_kind_of(int code) {
  switch (code) {
    case ECONNREFUSED: return socket_error_refused;
    case EHOSTUNREACH:
    case ENETUNREACH:
    case EHOSTDOWN:
    case ENETDOWN: return socket_error_unreachable;
    case EADDRINUSE: return socket_error_in_use;
    case EADDRNOTAVAIL: return socket_error_not_local;
    case EACCES: return socket_error_denied;
    default: return socket_error_other;
  }
}
