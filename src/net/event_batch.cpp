#include "net/event_batch.h"

#include "capture/event_queue.h"
#include "control/options.h"
#include "control/utf8_cut.h"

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

bool build_event_batch(byte_buffer &buffer) {
  buffer.clear();
  buffer.append_value(client_config.name, sizeof(client_config.name));
  bool taken = false;
  if (client_config.keyboard || client_config.mouse) {
    taken |= input_event_queue.drain([&](const input_record &record) {
      buffer.append_value(&batch_tag_input, 1);
      buffer.append_value(record.bytes, sizeof(record.bytes));
    });
  }
  if (client_config.gamepad) {
    taken |= gamepad_event_queue.drain([&](const gamepad_record &record) {
      buffer.append_value(&batch_tag_gamepad, 1);
      buffer.append_value(record.bytes, sizeof(record.bytes));
      if (gamepad_record_type(record) != SDL_EVENT_GAMEPAD_ADDED) return;
      const std::string descriptor = gamepad_descriptor(gamepad_record_which(record));
      const auto length = static_cast<unsigned char>(descriptor.size());
      buffer.append_value(&length, 1);
      buffer.append_bytes(descriptor.data(), descriptor.size());
    });
  }
  return taken;
}
