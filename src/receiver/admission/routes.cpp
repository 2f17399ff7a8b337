#include "receiver/admission/routes.h"

const route *route_find(const route *table, size_t count, std::string_view method, bool upgrade,
                        std::string_view path) {
  const bool get = method == "GET", post = method == "POST";
  for (size_t i = 0; i < count; ++i) {
    const route &r = table[i];
    const bool takes =
        upgrade ? r.method == route_upgrade && get
                : (r.method == route_get && get) || (r.method == route_get_or_post && (get || post));
    if (!takes) continue;
    const std::string_view pattern = r.path;
    if (pattern.ends_with('*') ? path.starts_with(pattern.substr(0, pattern.size() - 1)) : path == pattern)
      return &r;
  }
  return nullptr;
}

route_verdict route_admit(const route &r, const route_request &request) {
  if ((r.access & access_own_origin) && !request.origin_own) return route_foreign_origin;
  if ((r.access & access_changes) && request.method != "GET") {
    // A cross-site form or a no-cors fetch carries the other site's Origin; a browser says where it came
    // from.
    if (!request.origin_own) return route_foreign_change;
    if (!request.fetch_site.empty() && request.fetch_site != "same-origin") return route_foreign_change;
  }
  return route_ok;
}
