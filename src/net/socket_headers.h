// The system headers of the BSD socket interface, where each platform keeps
// them: getaddrinfo, inet_ntop, sockaddr_in and sockaddr_in6.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#endif
