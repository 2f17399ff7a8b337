// What a socket error number means, in the system's own numbering (errno,
// or Windows' WSA codes): the few kinds a user is told about in words.
#pragma once

enum socket_error_kind {
  socket_error_other,
  socket_error_refused,      // connect: the machine answered that nothing listens on the port
  socket_error_unreachable,  // connect: no route to the machine, or its network
  socket_error_in_use,       // bind: something listens on that port already
  socket_error_not_local,    // bind: the address is none of this machine's
  socket_error_denied,       // bind: the port needs privileges
};

socket_error_kind socket_error_kind_of(int code);
