// What a browser may do with what the receiver serves: the
// Content-Security-Policy of each answer. A page (the overlay, its setup, a
// page of the user's folder) runs its own scripts and styles, loads images
// and fonts from the receiver and talks to it alone; everything else (an
// image, a skin's SVG, JSON, a style sheet or a script fetched as itself)
// runs nothing and loads nothing, shown in a frame by the receiver's pages
// alone. Pure.
#pragma once

#include <string>
#include <string_view>

/** The policy of files that are no page. */
inline constexpr const char content_policy_file[] =
    "default-src 'none'; style-src 'unsafe-inline'; sandbox; frame-ancestors 'self'";

/**
 * The policy of a page reached at host (its Host header, already checked:
 * host[:port]); framed only by the receiver's own pages unless frameable
 * (the overlay, which a streamer may set in a page of their own).
 */
std::string content_policy_page(std::string_view host, bool frameable);
