// The client's side of the WebSocket opening handshake: the upgrade request
// it sends and the check of the server's answer. Nothing is sent to a server
// whose answer is not a valid "101 Switching Protocols" for this request.
#pragma once

#include <mongoose.h>

#include <string>

#include "net/ws_address.h"

/** A fresh Sec-WebSocket-Key: 16 random bytes in base64. */
std::string ws_handshake_key();

/** The Sec-WebSocket-Accept value a server must answer key with. */
std::string ws_handshake_accept(const std::string &key);

/**
 * The upgrade request for address: its path and query (never a fragment),
 * and a Host header naming the URL's host, with the port unless it is the
 * scheme's default.
 */
std::string ws_handshake_request(const ws_address &address, const std::string &key);

/**
 * Checks the server's answer: an HTTP/1.x status line with code 101,
 * "Upgrade: websocket", "Connection: Upgrade", the accept value for key, and
 * no extension or subprotocol, since the client asks for none.
 * \returns null when the answer is valid, otherwise what is wrong with it.
 */
const char *ws_handshake_check(const mg_http_message &answer, const std::string &key);
