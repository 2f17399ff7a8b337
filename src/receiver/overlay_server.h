// The overlay page's stream of events: a page's GET /events, once upgraded,
// carries per batch received one text message, a JSON array of the batch's
// events as --json prints them, with "hello" and "bye" objects as capture
// connections come and go. What each capture connection holds (keys,
// buttons, pads) is kept for pages that come later.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/batch_reader.h"

/**
 * What one capture connection may make the receiver hold for the pages:
 * gamepads at once (SDL numbers a process's pads; a player has a few) and
 * mouse buttons held at once. A connection past either is dropped.
 */
inline constexpr size_t overlay_pads_max = 32;
inline constexpr size_t overlay_buttons_max = 32;
/**
 * A page is handed messages while mongoose holds less than this for it; a
 * page that has more than overlay_unread_limit of later batches waiting
 * behind the one it is being sent is dropped. A batch's JSON is made once
 * for all pages, so one large batch costs its size once, not once a page.
 */
inline constexpr size_t overlay_feed_bytes = 64 * 1024;
inline constexpr size_t overlay_unread_limit = 1024 * 1024;

/**
 * Takes c, now upgraded, as a page's stream, with a handler of its own for
 * the rest of its life, and sends it the capture connections known so far.
 */
void overlay_viewer_open(mg_connection *c);

/**
 * Sends every page the batch a capture connection sent: its hello first, the
 * first time. Every object carries the connection's id ("connection"), so
 * that two connections of one name are told apart.
 * \returns null, or why the connection holds more than it may (then it is
 * to be dropped).
 */
const char *overlay_batch(mg_connection *client, const batch_contents &contents, uint64_t received_us);

/** Tells every page that a message was skipped, and why. */
void overlay_error(mg_mgr *manager, const std::string &text);

/** A capture connection closed: its bye is sent (with its id), and what it held forgotten. */
void overlay_client_closed(mg_connection *c, uint64_t now_us);
