// What a request may reach on the receiver's listeners, and who may reach
// it: one table, a row a route (its method, its path, its access and its
// handler), that main hands to the listener, which knows no page by name.
// Every request must name the listener as its host, and beyond loopback
// carry the token (origin_policy.h, access_token.h) before its row is
// looked at. Pure: the table looked up, and a request's facts judged.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <string>
#include <string_view>

enum route_method { route_get, route_get_or_post, route_upgrade };

/** Who may reach a route besides the rules every request has (bits). */
enum route_access : unsigned {
  /** A page: asked for without the token, the answer is a page that says so. */
  access_page = 1,
  /** Read by the receiver's own pages alone: an Origin, when sent, is the listener's own. */
  access_own_origin = 2,
  /** A POST changes what the receiver does: the receiver's own page's alone (its Origin, Sec-Fetch-Site). */
  access_changes = 4,
};

/**
 * A route's handler: an answer to a request (headers: further header lines
 * for the answer, "" or each ending in CRLF), or, for an upgrade, the
 * connection's open.
 */
using route_handler = void (*)(mg_connection *c, const mg_http_message &request, const std::string &headers);

struct route {
  route_method method;
  const char *path;  // the path, or a prefix ending in "*" ("*" alone: any)
  unsigned access;   // route_access bits
  route_handler handler;
};

/** The first route of table that takes the request, or null. */
const route *route_find(const route *table, size_t count, std::string_view method, bool upgrade,
                        std::string_view path);

/** What the listener knows of a request, as the route's access judges it. */
struct route_request {
  std::string_view method;
  bool origin_own;              // no Origin, or the listener's own page's (origin_policy.h)
  std::string_view fetch_site;  // Sec-Fetch-Site, "" when not sent
};

enum route_verdict { route_ok, route_foreign_origin, route_foreign_change };

/** Whether request may reach r. */
route_verdict route_admit(const route &r, const route_request &request);
