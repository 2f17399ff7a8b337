#include "event_text.h"

#include <SDL3/SDL.h>

#include <cinttypes>
#include <cstdio>

#include "capture/records.h"
#include "key_names.h"
#include "net/event_batch.h"
#include "text_escape.h"

namespace {

const char *input_kind(uint16_t type) {
  switch (type) {
    case 3: return "key_typed";
    case 4: return "key_pressed";
    case 5: return "key_released";
    case 6: return "mouse_clicked";
    case 7: return "mouse_pressed";
    case 9: return "mouse_released";
    case 11: return "mouse_moved";
    case 13: return "mouse_dragged";
    case 15: return "mouse_wheel";
    default: return "unknown_input";
  }
}

const char *gamepad_kind(uint32_t type) {
  switch (type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION: return "gamepad_axis";
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN: return "gamepad_button_down";
    case SDL_EVENT_GAMEPAD_BUTTON_UP: return "gamepad_button_up";
    case SDL_EVENT_GAMEPAD_ADDED: return "gamepad_added";
    case SDL_EVENT_GAMEPAD_REMOVED: return "gamepad_removed";
    default: return "unknown_gamepad";
  }
}

// One event as "key": value pairs (JSON) or words (readable).
std::string describe_input(const unsigned char *r, bool json) {
  const uint16_t type = record_field<uint16_t>(r, 12);
  const uint64_t time = record_field<uint64_t>(r, 0);
  const uint32_t mask = record_field<uint32_t>(r, 8);
  char text[256];
  if (type >= 3 && type <= 5) {
    const uint16_t code = record_field<uint16_t>(r, 14);
    const char *name = key_name(code);
    if (json)
      std::snprintf(text, sizeof(text),
                    "\"keycode\":%u,\"key\":\"%s\",\"rawcode\":%u,\"keychar\":%u,\"mask\":%" PRIu32
                    ",\"time\":%" PRIu64,
                    code, name ? name : "UNDEFINED", record_field<uint16_t>(r, 16),
                    record_field<uint16_t>(r, 18), mask, time);
    else
      std::snprintf(text, sizeof(text),
                    "key %s (0x%02X) raw 0x%04X char 0x%04X mask 0x%04" PRIX32 " time %" PRIu64,
                    name ? name : "UNDEFINED", code, record_field<uint16_t>(r, 16),
                    record_field<uint16_t>(r, 18), mask, time);
  } else if (type == 15) {
    std::snprintf(text, sizeof(text),
                  json ? "\"x\":%d,\"y\":%d,\"rotation\":%d,\"delta\":%u,\"scroll\":%u,\"direction\":%u,"
                         "\"mask\":%" PRIu32 ",\"time\":%" PRIu64
                       : "x %d y %d rotation %d delta %u scroll %u direction %u mask 0x%04" PRIX32
                         " time %" PRIu64,
                  record_field<int16_t>(r, 14), record_field<int16_t>(r, 16), record_field<int16_t>(r, 18),
                  record_field<uint16_t>(r, 20), r[22], r[23], mask, time);
  } else {
    std::snprintf(text, sizeof(text),
                  json ? "\"button\":%u,\"clicks\":%u,\"x\":%d,\"y\":%d,\"mask\":%" PRIu32
                         ",\"time\":%" PRIu64
                       : "button %u clicks %u x %d y %d mask 0x%04" PRIX32 " time %" PRIu64,
                  record_field<uint16_t>(r, 14), record_field<uint16_t>(r, 16), record_field<int16_t>(r, 18),
                  record_field<int16_t>(r, 20), mask, time);
  }
  return text;
}

std::string describe_gamepad(const batch_entry &entry, bool json) {
  const unsigned char *r = entry.record;
  const uint32_t type = record_field<uint32_t>(r, 0);
  const uint32_t which = record_field<uint32_t>(r, 16);
  char text[160];
  switch (type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      std::snprintf(text, sizeof(text),
                    json ? "\"id\":%" PRIu32 ",\"axis\":%u,\"value\":%d" : "id %" PRIu32 " axis %u value %d",
                    which, r[20], record_field<int16_t>(r, 24));
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      std::snprintf(text, sizeof(text),
                    json ? "\"id\":%" PRIu32 ",\"button\":%u" : "id %" PRIu32 " button %u", which, r[20]);
      break;
    default: std::snprintf(text, sizeof(text), json ? "\"id\":%" PRIu32 : "id %" PRIu32, which); break;
  }
  std::string out = text;
  if (type == SDL_EVENT_GAMEPAD_ADDED) {
    if (json) {
      out += ",\"descriptor\":\"";
      escape_for_json(out, entry.descriptor);
      out += '"';
    } else {
      out += " \"";
      escape_for_terminal(out, entry.descriptor);
      out += '"';
    }
  }
  return out;
}

const char *kind_of(const batch_entry &entry) {
  return entry.tag == batch_tag_input ? input_kind(record_field<uint16_t>(entry.record, 12))
                                      : gamepad_kind(record_field<uint32_t>(entry.record, 0));
}

std::string details_of(const batch_entry &entry, bool json) {
  return entry.tag == batch_tag_input ? describe_input(entry.record, json) : describe_gamepad(entry, json);
}

}  // namespace

std::string event_words(const batch_contents &contents, const batch_entry &entry) {
  std::string line;
  escape_for_terminal(line, contents.name);
  line += ": ";
  line += kind_of(entry);
  line += ' ';
  line += details_of(entry, false);
  return line;
}

std::string event_json(const batch_contents &contents, const batch_entry &entry, uint64_t received_us,
                       unsigned long connection) {
  std::string object = "{\"client\":\"";
  escape_for_json(object, contents.name);
  object += '"';
  if (connection) object += ",\"connection\":" + std::to_string(connection);
  char tail[48];
  std::snprintf(tail, sizeof(tail), ",\"received_us\":%" PRIu64 "}", received_us);
  return object + ",\"event\":\"" + kind_of(entry) + "\"," + details_of(entry, true) + tail;
}
