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

#include "receiver/clients/batch_sink.h"
#include "wire/batch_reader.h"

/**
 * What one capture connection may make the receiver hold for the pages:
 * gamepads at once (SDL numbers a process's pads; a player has a few) and
 * mouse buttons held at once. A connection past either is dropped.
 */
inline constexpr size_t page_stream_pads_max = 32;
inline constexpr size_t page_stream_buttons_max = 32;
/**
 * A page is handed messages while mongoose holds less than this for it; a
 * page that has more than page_stream_unread_limit of later batches waiting
 * behind the one it is being sent is dropped. A batch's JSON is made once
 * for all pages, so one large batch costs its size once, not once a page.
 */
inline constexpr size_t page_stream_feed_bytes = 64 * 1024;
inline constexpr size_t page_stream_unread_limit = 1024 * 1024;

/**
 * The kinds of event a page asks for: keyboard, mouse and gamepad records,
 * as bits; hello, bye and error objects go to every page.
 */
enum page_part : unsigned {
  page_part_keyboard = 1,
  page_part_mouse = 2,
  page_part_gamepad = 4,
  page_parts_all = 7,
};

/**
 * The parts a page's upgrade request asks for: its query's parts=, a comma-
 * separated list of keyboard, mouse and gamepad (others ignored); every part
 * without a parts= (a page of the user's own that does not say).
 */
unsigned page_parts_of(const mg_http_message &request);

/** Every client's totals (presses, clicks, the most keys a second) cleared: a page's /events?reset=1. */
void page_stream_reset_totals();

/** The most of its clients' recent presses a page may ask for (/events?history=SECONDS): ten minutes. */
inline constexpr unsigned page_stream_history_max_s = 600;

/** The seconds of recent presses a page's upgrade request asks for (history=, 0 to the most; 0 without). */
unsigned page_history_of(const mg_http_message &request);

/**
 * Takes c, now upgraded, as a page's stream of the given parts, with a
 * handler of its own for the rest of its life, and sends it the capture
 * connections known so far, their hellos with their last history_s seconds
 * of presses (for a page's graph and its actions a minute; 0: none). A
 * batch with nothing of its parts sends it nothing.
 */
void page_stream_open(mg_connection *c, unsigned parts, unsigned history_s = 0);

/**
 * Sends every page the batch a capture connection sent, the events of the
 * page's parts: its hello first, the first time. Every object carries the connection's id ("connection"), so
 * that two connections of one name are told apart.
 * \returns null, or why the connection holds more than it may (then it is
 * to be dropped).
 */
const char *page_stream_batch(mg_mgr *manager, unsigned long client, const batch_contents &contents,
                              uint64_t received_us);

/**
 * Motion alone is sent to the pages at most this often: batches of nothing
 * but pointer moves and gamepad axes are held and sent together (a page
 * draws once a frame, and each message costs the browser more than drawing).
 * A batch with anything else in it (a key, a button, a wheel notch, a pad
 * coming or going) is sent at once, the motion held before it first.
 */
inline constexpr uint64_t page_stream_motion_interval_us = 16000;

/**
 * Sends the pages the motion held for longer than page_stream_motion_interval_us.
 * \returns how long the caller may wait for network events before calling
 * it again: limit_ms, or less while motion is held.
 */
int page_stream_tick(mg_mgr *manager, uint64_t now_us, int limit_ms);

/** Tells every page that a message was skipped, and why. */
void page_stream_error(mg_mgr *manager, const std::string &text);

/** A capture connection closed: its bye is sent (with its id), and what it held forgotten. */
void page_stream_client_closed(mg_mgr *manager, unsigned long client, uint64_t now_us);

/** The pages as a sink of the capture clients' batches (page_stream_batch, page_stream_error,
 * page_stream_client_closed).
 */
batch_sink &page_stream_sink();

/** Whether a page's stream is open. */
bool page_stream_watched();

/** How many pages' streams have opened so far (one that came since a look is a new number). */
uint64_t page_stream_opened();
