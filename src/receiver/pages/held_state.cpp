#include "receiver/pages/held_state.h"

#include <algorithm>
#include <cstdint>

#include "base/json_writer.h"
#include "wire/batch.h"
#include "wire/keys.h"
#include "wire/records.h"

namespace {

constexpr int64_t relearn_lag_us =
    2000000;  // a batch's newest record placed this far back: the clock went back

// A batch heard at received_us: the client's lag learnt from its newest
// keyboard or mouse record, before its records are placed.
void hear(held_client &client, const batch_contents &contents, uint64_t received_us) {
  uint64_t newest_ms = 0;
  bool timed = false;
  for (const batch_entry &entry : contents.entries)
    if (entry.tag == batch_tag_input) {
      newest_ms = std::max(newest_ms, read_field(entry.record, input_field::time));
      timed = true;
    }
  if (!timed || newest_ms > uint64_t{INT64_MAX} / 1000) return;
  const int64_t lag = static_cast<int64_t>(received_us) - static_cast<int64_t>(newest_ms * 1000);
  if (!client.lag_known || lag > client.lag_us + relearn_lag_us) client.lag_us = lag;
  client.lag_us = std::min(client.lag_us, lag);
  client.lag_known = true;
}

// When a record happened on the receiver's clock (never after it came).
uint64_t placed_us(const held_client &client, const batch_entry &entry, uint64_t received_us) {
  const uint64_t time_ms = read_field(entry.record, input_field::time);
  if (!client.lag_known || time_ms > uint64_t{INT64_MAX} / 1000) return received_us;
  const int64_t at = static_cast<int64_t>(time_ms * 1000) + client.lag_us;
  return at < 0 ? 0 : std::min(received_us, static_cast<uint64_t>(at));
}

// A keyboard or mouse record: what it presses or lets go of, counted in
// totals (none for a name past those counted).
void take_input(held_client &client, client_totals *totals, const batch_entry &entry, uint64_t received_us) {
  const uint16_t type = read_field(entry.record, input_field::type);
  const uint16_t code = read_field(entry.record, input_field::keycode);  // the button for mouse records
  const char *name = wire_key_name(code);
  client.mask = read_field(entry.record, input_field::mask);
  const bool key = type == input_key_pressed || type == input_key_released || type == input_key_typed;
  (key ? client.keyboard_used : client.mouse_used) = true;
  if (totals && type == input_key_pressed && !client.keys.count(name ? name : "UNDEFINED")) {  // not a repeat
    ++totals->keys[name ? name : "UNDEFINED"];
    ++totals->presses;
    totals->max_kps =
        std::max(totals->max_kps, totals->history.note(placed_us(client, entry, received_us), true));
  }
  if (totals && type == input_mouse_pressed && !client.buttons.count(code)) {
    ++totals->clicks;
    totals->history.note(placed_us(client, entry, received_us), false);
  }
  if (type == input_key_pressed) client.keys.insert(name ? name : "UNDEFINED");
  if (type == input_key_released) client.keys.erase(name ? name : "UNDEFINED");
  if (type == input_mouse_pressed) client.buttons.insert(code);
  if (type == input_mouse_released) client.buttons.erase(code);
}

// A gamepad record: a pad comes or goes, or one that came moves.
void take_gamepad(held_client &client, const batch_entry &entry) {
  const uint32_t which = read_field(entry.record, gamepad_field::which);
  const uint32_t type = read_field(entry.record, gamepad_field::type);
  if (type == gamepad_event_added) client.pads[which] = held_pad{std::string(entry.descriptor), {}, {}};
  if (type == gamepad_event_removed) client.pads.erase(which);
  const auto pad = client.pads.find(which);  // a pad's input before its coming is not kept
  if (pad == client.pads.end()) return;
  const uint8_t button = read_field(entry.record, gamepad_field::button);
  const uint8_t axis = read_field(entry.record, gamepad_field::axis);
  if (type == gamepad_event_button_down) pad->second.buttons.set(button);
  if (type == gamepad_event_button_up) pad->second.buttons.reset(button);
  if (type == gamepad_event_axis && axis < pad->second.axes.size())
    pad->second.axes[axis] = read_field(entry.record, gamepad_field::value);
}

}  // namespace

bool held_state::introduce(unsigned long connection, std::string_view name, uint64_t received_us) {
  held_client &client = clients_[connection];
  client.spoke_us = received_us;
  const bool introduced = !client.greeted || client.name != name;
  if (introduced) {
    if (client.greeted) let_go_of_name(client.name);
    ++live_names_[std::string(name)];
  }
  client.name = name;
  client.greeted = true;
  return introduced;
}

void held_state::let_go_of_name(const std::string &name) {
  const auto live = live_names_.find(name);
  if (live == live_names_.end() || --live->second > 0) return;
  live_names_.erase(live);
  if (totals_.count(name)) no_room_ = false;  // its totals may now make room for another name's
}

const char *held_state::take(unsigned long connection, const batch_contents &contents, size_t pads_max,
                             size_t buttons_max, uint64_t received_us) {
  held_client &client = clients_[connection];
  // The totals of at most totals_names_max names: past it, those of a name
  // no connection has go first; a name past that is not counted. Once no
  // counted name can go, none is looked for again until a connection of a
  // counted name closes: a batch of a name not counted costs no search.
  if (!no_room_ && totals_.size() >= totals_names_max && !totals_.count(client.name)) {
    auto gone = std::find_if(totals_.begin(), totals_.end(),
                             [&](const auto &counted) { return !live_names_.count(counted.first); });
    if (gone != totals_.end())
      totals_.erase(gone);
    else
      no_room_ = true;
  }
  hear(client, contents, received_us);
  // The name's totals: found once for the batch, made while there is room.
  const auto counted = totals_.find(client.name);
  client_totals *totals = counted != totals_.end()            ? &counted->second
                          : totals_.size() < totals_names_max ? &totals_[client.name]
                                                              : nullptr;
  for (const batch_entry &entry : contents.entries) {
    if (entry.tag == batch_tag_input) {
      take_input(client, totals, entry, received_us);
      if (client.buttons.size() > buttons_max) return "it holds more mouse buttons than a mouse has";
    } else {
      take_gamepad(client, entry);
      if (client.pads.size() > pads_max) return "it announced more gamepads than a client may have";
    }
  }
  return nullptr;
}

bool held_state::forget(unsigned long connection, std::string &name) {
  const auto found = clients_.find(connection);
  if (found == clients_.end()) return false;
  const bool greeted = found->second.greeted;
  name = found->second.name;
  if (greeted) let_go_of_name(name);
  clients_.erase(found);
  return greeted;
}

std::vector<std::pair<unsigned long, const held_client *>> held_state::greeted() const {
  std::vector<std::pair<unsigned long, const held_client *>> greeted;
  for (const auto &[id, client] : clients_)
    if (client.greeted) greeted.emplace_back(id, &client);
  std::sort(greeted.begin(), greeted.end(),
            [](const auto &a, const auto &b) { return a.second->spoke_us < b.second->spoke_us; });
  return greeted;
}

std::string held_state::hello(unsigned long connection, uint64_t received_us, size_t history_steps) const {
  const auto found = clients_.find(connection);
  if (found == clients_.end() || !found->second.greeted) return "";
  const held_client &client = found->second;
  std::string object;
  json_writer json(object);
  json.begin_object().key("client").value(client.name).key("connection").value(uint64_t{connection});
  json.key("event").value("hello").key("pads").begin_array();
  for (const auto &[id, pad] : client.pads) {
    json.begin_object().key("id").value(uint64_t{id}).key("descriptor").value(pad.descriptor);
    json.key("buttons").begin_array();
    for (size_t button = 0; button < pad.buttons.size(); ++button)
      if (pad.buttons[button]) json.value(uint64_t{button});
    json.end_array().key("axes").begin_object();  // those not at rest
    for (size_t axis = 0; axis < pad.axes.size(); ++axis)
      if (pad.axes[axis]) json.key(std::to_string(axis)).value(int64_t{pad.axes[axis]});
    json.end_object().end_object();
  }
  json.end_array().key("keys").begin_array();
  for (const std::string &key : client.keys) json.value(key);
  json.end_array().key("buttons").begin_array();
  for (const uint16_t button : client.buttons) json.value(uint64_t{button});
  json.end_array().key("mask").value(uint64_t{client.mask});
  json.key("used").begin_array();  // the parts it has sent
  if (client.keyboard_used) json.value("keyboard");
  if (client.mouse_used) json.value("mouse");
  json.end_array();
  const auto counted = totals_.find(client.name);
  if (counted != totals_.end()) {
    const client_totals &totals = counted->second;
    json.key("totals").begin_object().key("presses").value(totals.presses).key("clicks").value(totals.clicks);
    json.key("max_kps").value(totals.max_kps).key("keys").begin_object();
    for (const auto &[key, count] : totals.keys) json.key(key).value(count);
    json.end_object();
    totals.history.write(json, received_us, history_steps);
    json.end_object();
  }
  json.key("received_us").value(received_us).end_object();
  return object;
}
