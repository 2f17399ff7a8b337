// The wire layer sits below the network: reading the client's session from
// it must not compile.
#include "net/session.h"
