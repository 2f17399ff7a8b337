#include "net/event_batch.h"

#include "base/utf8_cut.h"
#include "capture/event_queue.h"
#include "control/settings.h"
#include "net/input_state.h"
#include "wire/batch.h"

#include <vector>

const char *gamepad_type_label(SDL_GamepadType type) {
  static constexpr const char *labels[] = {
      "Virtual Game Controller", "Virtual Game Controller",
      "XBox 360 Controller",     "XBox One Controller",
      "PS3 Controller",          "PS4 Controller",
      "PS5 Controller",          "Nintendo Switch Pro Controller",
      "Nintendo Switch Joy-Con", "Nintendo Switch Joy-Con",
      "Nintendo Switch Joy-Con",
  };
  const auto index = static_cast<unsigned>(type);
  return index < std::size(labels) ? labels[index] : "Game Controller";
}

std::string gamepad_descriptor(SDL_JoystickID which) {
  const char *name = SDL_GetGamepadNameForID(which);
  std::string descriptor = name ? name : "";
  descriptor += " - ";
  descriptor += gamepad_type_label(SDL_GetGamepadTypeForID(which));
  descriptor.resize(utf8_cut(descriptor.data(), descriptor.size(), gamepad_descriptor_max));
  return descriptor;
}

namespace {

static_assert(sizeof(client_config.name) == batch_name_size);

void append_input(byte_buffer &buffer, const input_record &record) { batch_write_input(buffer, record); }

void append_gamepad(byte_buffer &buffer, const gamepad_record &record) {
  batch_write_gamepad(buffer, record, gamepad_descriptor);
}

bool capturing_input() { return client_config.keyboard || client_config.mouse; }

// The mouse's own motion taken in one cycle, summed into one record (more
// where a sum leaves 16 bits) in the place of the last, with its time and mask.
void sum_relative_motion(std::vector<input_record> &inputs) {
  int64_t dx = 0, dy = 0;
  size_t last = inputs.size();
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (input_record_type(inputs[i]) != input_mouse_moved_relative) continue;
    dx += read_field(inputs[i], input_field::x);
    dy += read_field(inputs[i], input_field::y);
    last = i;
  }
  if (last == inputs.size()) return;
  static thread_local std::vector<input_record> summed;
  summed.clear();
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (input_record_type(inputs[i]) != input_mouse_moved_relative) summed.push_back(inputs[i]);
    if (i == last)
      relative_motion_records(dx, dy, read_field(inputs[last], input_field::time),
                              read_field(inputs[last], input_field::mask),
                              [&](const input_record &record) { summed.push_back(record); });
  }
  inputs.swap(summed);
}

// Takes what the selected queues hold, then hands each record to the
// visitor for its kind, input first: outside the queues' locks, so that a
// pad's descriptor, looked up in SDL for its batch, never keeps the gamepad
// thread waiting to push (SDL takes its own lock).
// \returns true when a record was taken.
template <typename Input, typename Gamepad>
bool drain_queues(Input &&input, Gamepad &&gamepad) {
  static thread_local std::vector<input_record> inputs;
  static thread_local std::vector<gamepad_record> pads;
  inputs.clear();
  pads.clear();
  bool taken = false;
  if (capturing_input()) taken |= input_event_queue.take(inputs);
  if (client_config.raw_motion) sum_relative_motion(inputs);
  if (client_config.gamepad) taken |= gamepad_event_queue.take(pads);
  for (const input_record &record : inputs) input(record);
  for (const gamepad_record &record : pads) gamepad(record);
  return taken;
}

void start_batch(byte_buffer &buffer) {
  buffer.clear();
  batch_write_name(buffer, {client_config.name, sizeof(client_config.name)});
}

}  // namespace

bool build_event_batch(byte_buffer &buffer) {
  start_batch(buffer);
  return drain_queues([&](const input_record &record) { append_input(buffer, record); },
                      [&](const gamepad_record &record) { append_gamepad(buffer, record); });
}

size_t queued_batch_bytes() {
  size_t bytes = batch_name_size;
  if (capturing_input()) bytes += input_event_queue.count() * batch_input_entry_size;
  if (client_config.gamepad) bytes += gamepad_event_queue.count() * batch_gamepad_entry_size;
  return bytes;
}

bool build_event_batch(byte_buffer &buffer, input_state &told) {
  start_batch(buffer);
  return drain_queues(
      [&](const input_record &record) {
        append_input(buffer, record);
        told.note(record);
      },
      [&](const gamepad_record &record) {
        append_gamepad(buffer, record);
        told.note(record);
      });
}

void hold_queued_events(input_state &state) {
  drain_queues([&](const input_record &record) { state.hold(record); },
               [&](const gamepad_record &record) { state.hold(record); });
}

bool build_catch_up_batch(byte_buffer &buffer, input_state &state) {
  static thread_local std::vector<input_record> inputs;
  static thread_local std::vector<gamepad_record> pads;
  inputs.clear();
  pads.clear();
  state.catch_up(inputs, pads);
  start_batch(buffer);
  for (const input_record &record : inputs) append_input(buffer, record);
  for (const gamepad_record &record : pads) append_gamepad(buffer, record);
  return !inputs.empty() || !pads.empty();
}
