// Which web pages may open the overlay's event stream: the receiver's own
// page, and programs that send no Origin. A page on any other site could
// otherwise read every key typed, or feed in false input. And which names
// a request may call the receiver by: a page of a name that its owner
// points here after it loaded (DNS rebinding) names its own host. Pure
// functions of the request's headers and the listen address.
#pragma once

#include <string>
#include <string_view>
#include <vector>

/** Whether host (lower case, IPv6 without brackets) is localhost, ::1 or in 127.0.0.0/8. */
bool host_is_loopback(std::string_view host);

/** Whether a listen host is every address of the machine: 0.0.0.0 or ::. */
bool host_is_any_address(std::string_view host);

/**
 * Whether a request with these Origin and Host headers (empty when absent)
 * may open the stream of a receiver listening on listen_host:listen_port,
 * over TLS (https:// pages) when tls is set:
 *  - no Origin: yes (not a browser);
 *  - otherwise only an "http://host:port" origin ("https://" for a TLS
 *    listener, which serves nothing else) on the listen port whose
 *    host is the listen host (any case); for a loopback listener, or one on
 *    every address, any loopback name; for a listener on every address,
 *    also an address literal (never a name, which could be made to point
 *    here) that the request itself was sent to (its Host header);
 *  - a host of allowed (--allow-host, lower case) on the listen port.
 */
bool origin_allowed(std::string_view origin, std::string_view host_header, std::string_view listen_host,
                    std::string_view listen_port, bool tls, const std::vector<std::string> &allowed = {});

/**
 * Whether a request's Host header names the listener on listen_host that
 * it came to at the address arrived_at (IPv6 without brackets): no Host
 * (no browser) does; otherwise its port, when it has one, is digits and
 * its host (any case) is the listen host, a name of allowed, for a
 * loopback listener or one on every address any loopback name, and for one
 * on every address the address literal it came to.
 */
bool host_names_listener(std::string_view host_header, std::string_view listen_host,
                         std::string_view arrived_at, const std::vector<std::string> &allowed);
