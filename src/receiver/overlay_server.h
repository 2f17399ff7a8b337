// The overlay page and its stream of events, served on the receiver's own
// listener beside the capture clients: GET / (or /overlay) and its files
// answer plain HTTP, and GET /events becomes a WebSocket that carries, per
// batch received, one text message: a JSON array of the batch's events as
// --json prints them, with "hello" and "bye" objects as capture clients come
// and go. A WebSocket whose Origin is another site's is refused: a page on
// any site could otherwise read every key typed, or feed in false input.
#pragma once

#include <mongoose.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "wire/batch_reader.h"

/** The origins taken as the receiver's own, from its listen address (host and port). */
void overlay_setup(const std::string &listen_host, const std::string &listen_port);

/** Whether the listen address is a loopback one (localhost, ::1, 127.0.0.0/8). */
bool overlay_listens_on_loopback();

/** Whether an upgrade may proceed: no Origin header, or the receiver's own origin. */
bool overlay_origin_allowed(const mg_http_message &request);

/** Answers a GET of the page or one of its files; false when the target is none of them. */
bool overlay_serve(mg_connection *c, const mg_http_message &request);

/** Whether a WebSocket upgrade asks for the page's event stream. */
bool overlay_wants_events(const mg_http_message &request);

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

/** Takes c, now upgraded, as a page's stream and sends it the capture connections known so far. */
void overlay_viewer_open(mg_connection *c);

/** Whether c is a page's stream (and not a capture client). */
bool overlay_is_viewer(const mg_connection *c);

/** Hands c, a page's stream, what waits for it while mongoose holds little for it. */
void overlay_feed(mg_connection *c);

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

/** A connection closed: a page's stream is forgotten, a capture connection's bye sent (with its id). */
void overlay_closed(mg_connection *c, uint64_t now_us);
