#include "receiver/overlay_server.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

#include "wire/keys.h"
#include "wire/records.h"
#include "receiver/event_text.h"
#include "wire/batch.h"
#include "receiver/origin_policy.h"
#include "receiver/overlay_assets.h"
#include "receiver/peer_name.h"
#include "base/text_escape.h"

namespace {

std::string own_host, own_port;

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
  std::deque<batch_ptr> batches;
  size_t next = 0;         // the first batch's next message
  size_t later_bytes = 0;  // the bytes of the batches after the first
};
std::unordered_map<unsigned long, viewer_stream> viewers;  // by connection id

// What the pages are told of a capture connection: its client's name, once
// known, its pads with their descriptors and what it holds.
struct capture_client {
  std::string name;
  bool greeted = false;
  std::map<uint32_t, std::string> pads;
  std::set<std::string> keys;  // held, by name
  std::set<uint16_t> buttons;  // mouse buttons held
  uint32_t mask = 0;           // the last keyboard or mouse record's modifiers and lock lights
  uint64_t spoke_us = 0;       // when its last batch came
};
std::unordered_map<unsigned long, capture_client> clients;  // by connection id

std::string header(const mg_http_message &request, const char *name) {
  const mg_str *value = mg_http_get_header(const_cast<mg_http_message *>(&request), name);
  return value ? std::string(value->buf, value->len) : std::string();
}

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

void queue_for(mg_connection *c, viewer_stream &stream, const batch_ptr &batch) {
  if (!stream.batches.empty()) {
    if (stream.later_bytes + batch->bytes > overlay_unread_limit) {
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
  overlay_feed(c);
}

void send_to_viewers(mg_mgr *manager, const batch_ptr &batch) {
  for (mg_connection *c = manager->conns; c; c = c->next) {
    if (c->is_closing) continue;
    const auto found = viewers.find(c->id);
    if (found != viewers.end()) queue_for(c, found->second, batch);
  }
}

std::string json_string(std::string_view text) {
  std::string out = "\"";
  escape_for_json(out, text);
  return out + "\"";
}

std::string connection_field(unsigned long connection) {
  return ",\"connection\":" + std::to_string(connection);
}

std::string hello_of(unsigned long connection, const capture_client &client, uint64_t received_us) {
  std::string pads;
  for (const auto &[id, descriptor] : client.pads) {
    if (!pads.empty()) pads += ',';
    pads += "{\"id\":" + std::to_string(id) + ",\"descriptor\":" + json_string(descriptor) + "}";
  }
  std::string keys, buttons;
  for (const std::string &key : client.keys) keys += (keys.empty() ? "" : ",") + json_string(key);
  for (const uint16_t button : client.buttons)
    buttons += (buttons.empty() ? "" : ",") + std::to_string(button);
  return "{\"client\":" + json_string(client.name) + connection_field(connection) +
         ",\"event\":\"hello\",\"pads\":[" + pads + "],\"keys\":[" + keys + "],\"buttons\":[" + buttons +
         "],\"mask\":" + std::to_string(client.mask) + ",\"received_us\":" + std::to_string(received_us) +
         "}";
}

}  // namespace

bool overlay_listens_on_loopback() { return host_is_loopback(own_host); }

void overlay_setup(const std::string &listen_host, const std::string &listen_port) {
  own_host = listen_host;
  own_port = listen_port;
}

bool overlay_origin_allowed(const mg_http_message &request) {
  return origin_allowed(header(request, "Origin"), header(request, "Host"), own_host, own_port);
}

bool overlay_serve(mg_connection *c, const mg_http_message &request) {
  if (mg_strcmp(request.method, mg_str("GET")) != 0) return false;
  std::string target(request.uri.buf, request.uri.len);
  if (target == "/" || target == "/overlay") target = "/index.html";
  for (size_t i = 0; i < overlay_asset_count; ++i) {
    const overlay_asset &asset = overlay_assets[i];
    if (target != asset.path) continue;
    mg_printf(c,
              "HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %zu\r\nCache-Control: no-cache\r\n"
              "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n",
              asset.content_type, asset.size);
    mg_send(c, asset.data, asset.size);
    c->is_draining = 1;
    return true;
  }
  return false;
}

bool overlay_wants_events(const mg_http_message &request) {
  return mg_strcmp(request.uri, mg_str("/events")) == 0;
}

void overlay_viewer_open(mg_connection *c) {
  viewer_stream &stream = viewers[c->id];
  // The connection that spoke last is told last: a page shows it by default.
  std::vector<std::pair<unsigned long, const capture_client *>> greeted;
  for (const auto &[id, client] : clients)
    if (client.greeted) greeted.emplace_back(id, &client);
  std::sort(greeted.begin(), greeted.end(),
            [](const auto &a, const auto &b) { return a.second->spoke_us < b.second->spoke_us; });
  std::vector<std::string> known;
  for (const auto &[id, client] : greeted) known.push_back(hello_of(id, *client, 0));
  queue_for(c, stream, batch_of(known));
}

bool overlay_is_viewer(const mg_connection *c) { return viewers.count(c->id) != 0; }

void overlay_feed(mg_connection *c) {
  const auto found = viewers.find(c->id);
  if (found == viewers.end() || c->is_closing) return;
  viewer_stream &stream = found->second;
  while (!stream.batches.empty() && c->send.len < overlay_feed_bytes) {
    const std::string &message = stream.batches.front()->messages[stream.next++];
    mg_ws_send(c, message.data(), message.size(), WEBSOCKET_OP_TEXT);
    if (stream.next < stream.batches.front()->messages.size()) continue;
    stream.batches.pop_front();
    stream.next = 0;
    if (!stream.batches.empty()) stream.later_bytes -= stream.batches.front()->bytes;
  }
}

const char *overlay_batch(mg_connection *client, const batch_contents &contents, uint64_t received_us) {
  capture_client &known = clients[client->id];
  known.spoke_us = received_us;
  const bool introduced = !known.greeted || known.name != contents.name;
  known.name = contents.name;
  known.greeted = true;
  // Only pages that are there get a message; one that comes later is
  // greeted with what is held. A hello says what was held before the batch.
  const bool watched = !viewers.empty();
  std::vector<std::string> objects;
  if (watched) objects.reserve(contents.entries.size() + 1);
  if (watched && introduced) objects.push_back(hello_of(client->id, known, received_us));
  for (const batch_entry &entry : contents.entries) {
    if (entry.tag == batch_tag_input) {  // what is held, for pages that come later
      const uint16_t type = read_field(entry.record, input_field::type);
      const uint16_t code = read_field(entry.record, input_field::keycode);  // the button for mouse records
      const char *name = wire_key_name(code);
      known.mask = read_field(entry.record, input_field::mask);
      if (type == input_key_pressed) known.keys.insert(name ? name : "UNDEFINED");
      if (type == input_key_released) known.keys.erase(name ? name : "UNDEFINED");
      if (type == input_mouse_pressed) known.buttons.insert(code);
      if (type == input_mouse_released) known.buttons.erase(code);
      if (known.buttons.size() > overlay_buttons_max) return "it holds more mouse buttons than a mouse has";
    } else {
      const uint32_t which = read_field(entry.record, gamepad_field::which);
      const uint32_t type = read_field(entry.record, gamepad_field::type);
      if (type == gamepad_event_added) known.pads[which] = entry.descriptor;
      if (type == gamepad_event_removed) known.pads.erase(which);
      if (known.pads.size() > overlay_pads_max) return "it announced more gamepads than a client may have";
    }
  }
  if (!watched) return nullptr;
  for (const batch_entry &entry : contents.entries)
    objects.push_back(event_json(contents, entry, received_us, client->id));
  send_to_viewers(client->mgr, batch_of(objects));
  return nullptr;
}

void overlay_closed(mg_connection *c, uint64_t now_us) {
  if (viewers.erase(c->id)) return;
  const auto found = clients.find(c->id);
  if (found == clients.end()) return;
  if (found->second.greeted && !viewers.empty())
    send_to_viewers(c->mgr,
                    batch_of({"{\"client\":" + json_string(found->second.name) + connection_field(c->id) +
                              ",\"event\":\"bye\",\"received_us\":" + std::to_string(now_us) + "}"}));
  clients.erase(found);
}

void overlay_error(mg_mgr *manager, const std::string &text) {
  if (!viewers.empty())
    send_to_viewers(manager,
                    batch_of({"{\"client\":\"\",\"event\":\"error\",\"text\":" + json_string(text) + "}"}));
}
