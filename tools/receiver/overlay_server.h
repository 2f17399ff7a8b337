// The overlay page and its stream of events, served on the receiver's own
// listener beside the capture clients: GET / (or /overlay) and its files
// answer plain HTTP, and GET /events becomes a WebSocket that carries, per
// batch received, one text message: a JSON array of the batch's events as
// --json prints them, with "hello" and "bye" objects as capture clients come
// and go. A WebSocket whose Origin is another site's is refused: a page on
// any site could otherwise read every key typed, or feed in false input.
#pragma once

#include <mongoose.h>

#include <cstdint>
#include <string>

#include "net/event_batch_reader.h"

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

/** Takes c, now upgraded, as a page's stream and sends it the capture clients known so far. */
void overlay_viewer_open(mg_connection *c);

/** Whether c is a page's stream (and not a capture client). */
bool overlay_is_viewer(const mg_connection *c);

/** Sends every page the batch a capture client sent: its hello first, the first time. */
void overlay_batch(mg_connection *client, const batch_contents &contents, uint64_t received_us);

/** Tells every page that a message was skipped, and why. */
void overlay_error(mg_mgr *manager, const std::string &text);

/** A connection closed: a page's stream is forgotten, a capture client's bye sent. */
void overlay_closed(mg_connection *c, uint64_t now_us);
