#include "receiver/pages/page_stream.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "base/json_writer.h"
#include "base/monotonic_clock.h"
#include "receiver/admission/frame_limits.h"
#include "receiver/admission/peer_name.h"
#include "receiver/clients/event_text.h"
#include "receiver/pages/held_state.h"
#include "wire/batch.h"
#include "wire/keys.h"
#include "wire/records.h"

namespace {

// One batch's JSON for the pages, made once and shared by every page's
// stream: whole events in messages of at most about message_bytes.
struct shared_batch {
  std::vector<std::string> messages;
  size_t bytes = 0;
};
using batch_ptr = std::shared_ptr<const shared_batch>;
constexpr size_t message_bytes = 64 * 1024;

// A page's stream: the batches it has yet to be sent, handed to mongoose a
// message at a time while what mongoose holds for it is small. The batch it
// is being sent does not count against it, however large: only what came
// after it does.
struct viewer_stream {
  unsigned parts = page_parts_all;  // what it asked for
  size_t history_steps = 0;         // its clients' recent presses, in their hellos
  std::deque<batch_ptr> batches;
  size_t next = 0;         // the first batch's next message
  size_t later_bytes = 0;  // the bytes of the batches after the first
};
std::unordered_map<unsigned long, viewer_stream> viewers;  // by connection id

// What each capture connection holds, for pages that come later.
held_state held;
uint64_t pages_opened = 0;

// The objects as JSON arrays of at most about message_bytes each.
batch_ptr batch_of(const std::vector<std::string> &objects) {
  auto batch = std::make_shared<shared_batch>();
  std::string message;
  for (const std::string &object : objects) {
    if (message.size() > 1 && message.size() + object.size() + 2 > message_bytes) {
      batch->bytes += message.size() + 1;
      batch->messages.push_back(message + "]");
      message.clear();
    }
    message += message.empty() ? "[" : ",";
    message += object;
  }
  if (message.empty()) message = "[";
  batch->bytes += message.size() + 1;
  batch->messages.push_back(message + "]");
  return batch;
}

void feed(mg_connection *c);

void queue_for(mg_connection *c, viewer_stream &stream, const batch_ptr &batch) {
  if (!stream.batches.empty()) {
    if (stream.later_bytes + batch->bytes > page_stream_unread_limit) {
      std::fprintf(stderr,
                   "error: dropped the overlay page from %s: it left %zu bytes of earlier batches unread\n",
                   peer_name(c).c_str(), stream.later_bytes);
      c->is_closing = 1;
      stream = {};
      return;
    }
    stream.later_bytes += batch->bytes;
  }
  stream.batches.push_back(batch);
  feed(c);
}

// An object for the pages and the part it belongs to (0: for every page).
struct part_object {
  unsigned part;
  std::string json;
};

// Sends each page the objects of its parts, one batch made per set of parts
// asked for (a few at most), none to a page for which nothing is left.
void send_parts_to_viewers(mg_mgr *manager, const std::vector<part_object> &objects) {
  std::array<batch_ptr, page_parts_all + 1> made;
  std::array<bool, page_parts_all + 1> empty{};
  for (mg_connection *c = manager->conns; c; c = c->next) {
    if (c->is_closing) continue;
    const auto found = viewers.find(c->id);
    if (found == viewers.end()) continue;
    const unsigned parts = found->second.parts & page_parts_all;
    if (!made[parts] && !empty[parts]) {
      std::vector<std::string> kept;
      for (const part_object &object : objects)
        if (object.part == 0 || (object.part & parts) != 0) kept.push_back(object.json);
      empty[parts] = kept.empty();
      if (!kept.empty()) made[parts] = batch_of(kept);
    }
    if (made[parts]) queue_for(c, found->second, made[parts]);
  }
}

// Batches of motion alone, held for the pages since held_since_us (0: none held).
std::vector<part_object> held_motion;
uint64_t held_since_us = 0;
constexpr size_t held_motion_max = 4096;  // sent at once past this, however soon

// What is held goes before what comes next, to every page.
void send_held(mg_mgr *manager, std::vector<part_object> &&after = {}) {
  std::vector<part_object> objects = std::move(held_motion);
  held_motion.clear();
  held_since_us = 0;
  objects.insert(objects.end(), std::make_move_iterator(after.begin()), std::make_move_iterator(after.end()));
  if (!objects.empty()) send_parts_to_viewers(manager, objects);
}

// Whether an entry is motion: a pointer move (with or without a button
// held), the mouse's own motion or a gamepad's axis.
bool is_motion(const batch_entry &entry) {
  if (entry.tag != batch_tag_input)
    return read_field(entry.record, gamepad_field::type) == gamepad_event_axis;
  const uint16_t type = read_field(entry.record, input_field::type);
  return type == input_mouse_moved || type == input_mouse_dragged || type == input_mouse_moved_relative;
}

// The part an entry of a batch belongs to.
unsigned part_of(const batch_entry &entry) {
  if (entry.tag != batch_tag_input) return page_part_gamepad;
  const uint16_t type = read_field(entry.record, input_field::type);
  return type == input_key_typed || type == input_key_pressed || type == input_key_released
             ? page_part_keyboard
             : page_part_mouse;
}

// Hands c, a page's stream, what waits for it while mongoose holds little for it.
void feed(mg_connection *c) {
  const auto found = viewers.find(c->id);
  if (found == viewers.end() || c->is_closing) return;
  viewer_stream &stream = found->second;
  while (!stream.batches.empty() && c->send.len < page_stream_feed_bytes) {
    const std::string &message = stream.batches.front()->messages[stream.next++];
    mg_ws_send(c, message.data(), message.size(), WEBSOCKET_OP_TEXT);
    if (stream.next < stream.batches.front()->messages.size()) continue;
    stream.batches.pop_front();
    stream.next = 0;
    if (!stream.batches.empty()) stream.later_bytes -= stream.batches.front()->bytes;
  }
}

// A page's stream after its upgrade: what it says is not looked at.
void handle_viewer(mg_connection *c, int ev, void *ev_data) {
  switch (ev) {
    case MG_EV_POLL:
      if (!c->is_closing) frame_limits_check(c, *static_cast<const uint64_t *>(ev_data));
      feed(c);
      break;
    case MG_EV_WRITE: feed(c); break;
    case MG_EV_WS_MSG: frame_limits_whole(c); break;
    case MG_EV_WS_CTL:
      frame_limits_whole(c);
      frame_limits_check(c, mg_millis());
      break;
    case MG_EV_ERROR: frame_limits_say_error(c, static_cast<const char *>(ev_data)); break;
    case MG_EV_CLOSE:
      frame_limits_forget(c);
      viewers.erase(c->id);
      std::fprintf(stderr, "info: overlay page disconnected\n");
      break;
    default: break;
  }
}

}  // namespace

unsigned page_parts_of(const mg_http_message &request) {
  char list[64];
  const int length = mg_http_get_var(&request.query, "parts", list, sizeof(list));
  if (length < 0) return page_parts_all;  // none asked for, or more than the names of every part
  unsigned parts = 0;
  const std::string_view words(list, static_cast<size_t>(length));
  for (size_t from = 0; from <= words.size();) {
    const size_t to = std::min(words.find(',', from), words.size());
    const std::string_view part = words.substr(from, to - from);
    from = to + 1;
    if (part == "keyboard") parts |= page_part_keyboard;
    if (part == "mouse") parts |= page_part_mouse;
    if (part == "gamepad") parts |= page_part_gamepad;
  }
  return parts;
}

void page_stream_reset_totals() { held.reset_totals(); }

unsigned page_history_of(const mg_http_message &request) {
  char text[8];
  if (mg_http_get_var(&request.query, "history", text, sizeof(text)) <= 0) return 0;
  const unsigned long seconds = std::strtoul(text, nullptr, 10);
  return static_cast<unsigned>(std::min<unsigned long>(seconds, page_stream_history_max_s));
}

// A hello for every page: with as much history as any page asks for.
size_t history_steps_asked() {
  size_t most = 0;
  for (const auto &[id, stream] : viewers) most = std::max(most, stream.history_steps);
  return most;
}

void page_stream_open(mg_connection *c, unsigned parts, unsigned history_s) {
  ++pages_opened;
  std::fprintf(stderr, "info: overlay page connected from %s\n", peer_name(c).c_str());
  c->fn = handle_viewer;
  viewer_stream &stream = viewers[c->id];
  stream.parts = parts;
  stream.history_steps = history_s * 1000000ull / press_history::step_us;
  // The connection that spoke last is told last: a page shows it by default.
  std::vector<std::string> known;
  const uint64_t now_us = monotonic_ns() / 1000u;
  for (const auto &[id, client] : held.greeted())
    known.push_back(held.hello(id, now_us, stream.history_steps));
  queue_for(c, stream, batch_of(known));
}

const char *page_stream_batch(mg_mgr *manager, unsigned long client, const batch_contents &contents,
                              uint64_t received_us) {
  const bool introduced = held.introduce(client, contents.name, received_us);
  // Only pages that are there get a message; one that comes later is
  // greeted with what is held. A hello says what was held before the batch.
  const bool watched = !viewers.empty();
  std::vector<part_object> objects;
  if (watched) objects.reserve(contents.entries.size() + 1);
  if (watched && introduced) objects.push_back({0, held.hello(client, received_us, history_steps_asked())});
  if (const char *why =
          held.take(client, contents, page_stream_pads_max, page_stream_buttons_max, received_us))
    return why;
  if (!watched) return nullptr;
  bool motion_alone = objects.empty();  // no hello
  for (const batch_entry &entry : contents.entries) {
    motion_alone = motion_alone && is_motion(entry);
    objects.push_back({part_of(entry), event_json(contents, entry, received_us, client)});
  }
  if (!motion_alone) {
    send_held(manager, std::move(objects));
    return nullptr;
  }
  if (held_motion.empty()) held_since_us = received_us;
  held_motion.insert(held_motion.end(), std::make_move_iterator(objects.begin()),
                     std::make_move_iterator(objects.end()));
  if (received_us - held_since_us >= page_stream_motion_interval_us || held_motion.size() > held_motion_max)
    send_held(manager);
  return nullptr;
}

int page_stream_tick(mg_mgr *manager, uint64_t now_us, int limit_ms) {
  if (held_motion.empty()) return limit_ms;
  if (now_us - held_since_us >= page_stream_motion_interval_us || viewers.empty()) {
    send_held(manager);
    return limit_ms;
  }
  const uint64_t left_ms = (held_since_us + page_stream_motion_interval_us - now_us + 999) / 1000;
  return static_cast<int>(std::min<uint64_t>(left_ms, static_cast<uint64_t>(limit_ms)));
}

namespace {

std::string bye_of(const std::string &name, unsigned long client, uint64_t now_us) {
  std::string bye;
  json_writer(bye)
      .begin_object()
      .key("client")
      .value(name)
      .key("connection")
      .value(uint64_t{client})
      .key("event")
      .value("bye")
      .key("received_us")
      .value(now_us)
      .end_object();
  return bye;
}

}  // namespace

void page_stream_client_closed(mg_mgr *manager, unsigned long client, uint64_t now_us) {
  std::string name;
  if (!held.forget(client, name) || viewers.empty()) return;
  send_held(manager, {{0, bye_of(name, client, now_us)}});
}

void page_stream_error(mg_mgr *manager, const std::string &text) {
  if (!viewers.empty()) {
    std::string error;
    json_writer(error)
        .begin_object()
        .key("client")
        .value("")
        .key("event")
        .value("error")
        .key("text")
        .value(text)
        .end_object();
    send_held(manager, {{0, error}});
  }
}

namespace {

class overlay_pages : public batch_sink {
 public:
  const char *take(const batch_from &from, const batch_contents &contents, uint64_t received_us) override {
    return page_stream_batch(from.manager, from.id, contents, received_us);
  }
  void malformed(const batch_from &from, const std::string &line) override {
    page_stream_error(from.manager, line);
  }
  void closed(const batch_from &from, uint64_t now_us) override {
    page_stream_client_closed(from.manager, from.id, now_us);
  }
  void rewound() override { held.reset_totals(); }
  void passed(const batch_from &from, const batch_contents &contents, uint64_t received_us) override {
    held.introduce(from.id, contents.name, received_us);
    held.take(from.id, contents, page_stream_pads_max, page_stream_buttons_max, received_us);
  }
  void paced(const batch_from &from, double speed, bool playing, uint64_t) override {
    // The page measures what it shows at the records' own times, and draws it at this pace.
    for (const auto &[id, client] : held.greeted()) {
      if (id != from.id || viewers.empty()) continue;
      char numbers[64];
      std::snprintf(numbers, sizeof(numbers), "\"speed\":%.3f,\"playing\":%s", speed,
                    playing ? "true" : "false");
      std::string pace;
      json_writer(pace)
          .begin_object()
          .key("client")
          .value(client->name)
          .key("connection")
          .value(uint64_t{id})
          .key("event")
          .value("pace")
          .members(numbers)
          .end_object();
      send_held(from.manager, {{0, pace}});
    }
  }
  void restated(const batch_from &from, uint64_t now_us) override {
    // A bye and a hello: the page forgets what it showed and takes what is held now.
    for (const auto &[id, client] : held.greeted())
      if (id == from.id && !viewers.empty())
        send_held(from.manager, {{0, bye_of(client->name, id, now_us)},
                                 {0, held.hello(id, now_us, history_steps_asked())}});
  }
};

}  // namespace

bool page_stream_watched() { return !viewers.empty(); }

uint64_t page_stream_opened() { return pages_opened; }

batch_sink &page_stream_sink() {
  static overlay_pages pages;
  return pages;
}
