#include "net/input_state.h"

#include <cstddef>
#include <limits>

#include "wire/records.h"

namespace {

bool is_press(uint16_t type) { return type == input_key_pressed || type == input_mouse_pressed; }
bool is_release(uint16_t type) { return type == input_key_released || type == input_mouse_released; }

// One number per key and mouse button: a key by its virtual code, or by its
// platform code when it has none; a button after all keys.
uint32_t switch_id(const input_record &record) {
  const uint16_t code = read_field(record, input_field::keycode);
  if (input_record_type(record) == input_mouse_pressed || input_record_type(record) == input_mouse_released)
    return 0x20000u | code;
  return code != 0 ? code : 0x10000u | read_field(record, input_field::rawcode);
}

constexpr uint8_t wheel_horizontal = 4;

uint8_t pad_part(const gamepad_record &record) {
  return read_field(record, gamepad_field::button);  // the axis's place too
}
int16_t axis_value(const gamepad_record &record) { return read_field(record, gamepad_field::value); }
bool button_down(const gamepad_record &record) { return read_field(record, gamepad_field::down) != 0; }

}  // namespace

void input_state::note(const input_record &record) {
  const uint16_t type = input_record_type(record);
  if (is_press(type)) held_switches_.set(switch_id(record));
  if (is_release(type)) held_switches_.reset(switch_id(record));
}

void input_state::note(const gamepad_record &record) {
  const uint32_t which = gamepad_record_which(record);
  switch (gamepad_record_type(record)) {
    case gamepad_event_added: pads_.try_emplace(which); break;
    case gamepad_event_removed: pads_.erase(which); break;
    case gamepad_event_axis:
      if (auto pad = pads_.find(which); pad != pads_.end() && pad_part(record) < axis_limit)
        pad->second.axes[pad_part(record)] = axis_value(record);
      break;
    case gamepad_event_button_down:
    case gamepad_event_button_up:
      if (auto pad = pads_.find(which); pad != pads_.end() && pad_part(record) < button_limit) {
        const uint64_t bit = uint64_t{1} << pad_part(record);
        pad->second.buttons = button_down(record) ? pad->second.buttons | bit : pad->second.buttons & ~bit;
      }
      break;
    default: break;
  }
}

void input_state::hold(const input_record &record) {
  ++held_;
  const uint16_t type = input_record_type(record);
  if (is_press(type) || is_release(type)) {
    const auto [at, added] = switch_index_.try_emplace(switch_id(record), switches_.size());
    if (added)
      switches_.push_back(record);
    else
      switches_[at->second] = record;
  } else if (type == input_mouse_moved || type == input_mouse_dragged) {
    pointer_ = record;
    pointer_moved_ = true;
  } else if (type == input_mouse_moved_relative) {
    motion_.latest = record;
    motion_.dx += read_field(record, input_field::x);
    motion_.dy += read_field(record, input_field::y);
    motion_.moved = true;
  } else if (type == input_mouse_wheel) {
    wheel_sum &wheel = wheels_[read_field(record, input_field::direction) == wheel_horizontal ? 1 : 0];
    wheel.latest = record;
    wheel.rotation += read_field(record, input_field::rotation);
  }
  // key typed, mouse clicked: text and clicks of the past are not replayed.
}

void input_state::hold(const gamepad_record &record) {
  ++held_;
  const uint32_t type = gamepad_record_type(record);
  if (type == gamepad_event_added || type == gamepad_event_removed) {
    device_events_.push_back(record);
  } else if (type == gamepad_event_axis || type == gamepad_event_button_down ||
             type == gamepad_event_button_up) {
    const bool axis = type == gamepad_event_axis;
    const uint64_t key =
        uint64_t{gamepad_record_which(record)} << 16 | (axis ? 0u : 0x100u) | pad_part(record);
    pad_parts_[key] = record;
  }
}

void input_state::catch_up(std::vector<input_record> &inputs, std::vector<gamepad_record> &pads) {
  if (pointer_moved_) inputs.push_back(pointer_);
  for (const bool presses : {false, true}) {
    for (const input_record &record : switches_) {
      const uint16_t type = input_record_type(record);
      if ((presses ? is_press(type) : is_release(type)) &&
          held_switches_.test(switch_id(record)) != presses) {
        inputs.push_back(record);
        note(record);
      }
    }
  }
  for (wheel_sum &wheel : wheels_) {
    if (wheel.rotation == 0) continue;
    constexpr int32_t most = std::numeric_limits<int16_t>::max(), least = std::numeric_limits<int16_t>::min();
    const auto rotation = static_cast<int16_t>(wheel.rotation > most    ? most
                                               : wheel.rotation < least ? least
                                                                        : wheel.rotation);
    write_field(wheel.latest, input_field::rotation, rotation);
    inputs.push_back(wheel.latest);
  }

  // The sum, at the latest's time and mask; motion that came back to where it was is no news.
  if (motion_.moved)
    relative_motion_records(motion_.dx, motion_.dy, read_field(motion_.latest, input_field::time),
                            read_field(motion_.latest, input_field::mask),
                            [&](const input_record &record) { inputs.push_back(record); });

  // Pads: SDL never gives an id to a second pad, so a pad that came and went
  // while held is no news, and an arrival it announced twice is told once.
  std::unordered_map<uint32_t, bool> connected_at_end;
  for (const auto &[which, pad] : pads_) connected_at_end[which] = true;
  for (const gamepad_record &record : device_events_)
    connected_at_end[gamepad_record_which(record)] = gamepad_record_type(record) == gamepad_event_added;
  for (const gamepad_record &record : device_events_) {
    const uint32_t which = gamepad_record_which(record);
    const bool told = pads_.count(which) != 0;
    const bool arrival = gamepad_record_type(record) == gamepad_event_added;
    if (arrival ? !told && connected_at_end[which] : told) {
      pads.push_back(record);
      note(record);
    }
  }
  for (const auto &[key, record] : pad_parts_) {
    const auto pad = pads_.find(gamepad_record_which(record));
    if (pad == pads_.end()) continue;
    const uint8_t part = pad_part(record);
    const bool differs =
        gamepad_record_type(record) == gamepad_event_axis
            ? part < axis_limit && pad->second.axes[part] != axis_value(record)
            : part < button_limit && ((pad->second.buttons >> part) & 1) != button_down(record);
    if (differs) {
      pads.push_back(record);
      note(record);
    }
  }

  held_ = 0;
  switches_.clear();
  switch_index_.clear();
  pointer_moved_ = false;
  for (wheel_sum &wheel : wheels_) wheel = {};
  motion_ = {};
  device_events_.clear();
  pad_parts_.clear();
}
