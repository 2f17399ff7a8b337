// Who may use a receiver that listens beyond this machine: a peer on a
// loopback address always; any other only with the receiver's token, in the
// upgrade's path ("/<token>", as a capture client's URL carries it) or in
// its query ("?token=<token>", as the overlay page passes it on to /events);
// a GET of the page or its files carries it in its query or, once the page
// was given with it, in the cookie access_token_cookie that came with it.
// The token is 128 random bits from the system, written as 32 hex digits.
#pragma once

#include <mongoose.h>

#include <string>
#include <string_view>

/** A new token, or "" when the system gave no random bytes. */
std::string access_token_new();

/** Whether given is the token: compared in constant time (its length aside, which is public). */
bool access_token_matches(std::string_view token, std::string_view given);

/** The token a request carries: the query's token= if there is one, else its path without the "/". */
std::string_view access_token_of(const mg_http_message &request);

/** The cookie that carries the token to the page's own files. */
inline constexpr const char *access_token_cookie = "cv_token";

/** The token a GET of the page's files carries: its query's token=, else the cookie's; "" for none. */
std::string_view access_token_of_page(const mg_http_message &request);

/** Whether the peer's address is a loopback one (127.0.0.0/8, ::1, or IPv4 127/8 mapped into IPv6). */
bool access_peer_is_loopback(const mg_addr &peer);

/** Whether a token file's text is a token (32 hex digits, then at most a line break). */
bool access_token_valid(std::string_view text);
