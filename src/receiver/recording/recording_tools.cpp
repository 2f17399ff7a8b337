#include "receiver/recording/recording_tools.h"

#include <mongoose.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "base/hex.h"
#include "base/json_writer.h"
#include "wire/batch.h"
#include "wire/batch_reader.h"
#include "wire/keys.h"
#include "wire/records.h"

namespace {

// SDL's buttons as the log writes them.
const char *pad_button_name(unsigned button) {
  static constexpr const char *names[] = {"A",  "B",  "X",  "Y",  "Back", "Guide", "Start", "L3",
                                          "R3", "LB", "RB", "Up", "Down", "Left",  "Right"};
  return button < std::size(names) ? names[button] : nullptr;
}

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.3f", value);
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// The CSV field as it is, or quoted when it holds a comma, quote or line break.
std::string csv_field(const std::string &text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string out = "\"";
  for (const char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

void add_input(std::vector<recorded_input> &out, std::map<std::string, size_t> &held, double at,
               const std::string &client, const char *device, std::string what, std::string value) {
  const std::string key = client + "\n" + device + "\n" + what;
  if (value == "1") held[key] = out.size();
  if (value == "0") {
    const auto pressed = held.find(key);
    if (pressed != held.end()) {
      out[pressed->second].duration_ms = at - out[pressed->second].time_ms;
      held.erase(pressed);
    }
  }
  out.push_back({at, client, device, std::move(what), std::move(value), -1});
}

// --- the log, as the page writes it --------------------------------------

// A row of the log: its text, when it began and (once let go) ended.
struct log_row {
  std::string text;
  double down, up;
};

// Directions as the numpad (5: neutral) and as arrows.
const char *written(int direction, bool arrows) {
  static constexpr const char *arrow[] = {"", "\u2199", "\u2193", "\u2198", "\u2190",
                                          "", "\u2192", "\u2196", "\u2191", "\u2197"};
  static constexpr const char *digit[] = {"", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
  return arrows ? arrow[direction] : digit[direction];
}

// The log's rows: keys, mouse buttons and pad buttons by name; with a
// fighting-game notation, the D-pad's directions as 1-9 and a motion
// ending in a button as one row (236P), as the page's log folds them.
std::vector<log_row> log_rows(const std::vector<recorded_input> &inputs, const std::string &notation) {
  constexpr double motion_gap_ms = 250;
  const bool plain = notation == "plain", arrows = notation == "arrows";
  std::vector<log_row> rows;
  std::map<std::string, size_t> open;
  int x = 0, y = 0;
  std::vector<std::pair<int, double>> motion;  // directions entered, and when
  for (const recorded_input &input : inputs) {
    if (input.value != "1" && input.value != "0") continue;
    const bool down = input.value == "1";
    const bool direction =
        !plain && input.device == "gamepad" &&
        (input.what == "Up" || input.what == "Down" || input.what == "Left" || input.what == "Right");
    const std::string id = input.device + input.what;
    if (direction) {
      const int step = down ? 1 : 0;
      if (input.what == "Up") y = -step;
      if (input.what == "Down") y = step;
      if (input.what == "Left") x = -step;
      if (input.what == "Right") x = step;
      const int now = 5 + x - 3 * y;
      if (now != 5) {
        if (!motion.empty() && input.time_ms - motion.back().second > motion_gap_ms) motion.clear();
        motion.emplace_back(now, input.time_ms);
        rows.push_back({written(now, arrows), input.time_ms, input.time_ms});
      }
      continue;
    }
    if (!down) {
      const auto found = open.find(id);
      if (found != open.end()) rows[found->second].up = input.time_ms, open.erase(found);
      continue;
    }
    std::string text = input.what;
    if (!plain) {
      if (motion.size() > 1 && input.time_ms - motion.back().second <= motion_gap_ms) {
        std::string folded;
        for (const auto &[step, at] : motion) folded += written(step, arrows);
        const double first = motion.front().second;
        rows.erase(
            std::remove_if(rows.begin(), rows.end(), [&](const log_row &r) { return r.down >= first; }),
            rows.end());
        text = folded + text;
      } else {
        text = std::string(written(5 + x - 3 * y, arrows)) + text;
      }
      motion.clear();
    }
    rows.push_back({text, input.time_ms, -1});
    open[id] = rows.size() - 1;
  }
  return rows;
}

// A time as ASS writes it: H:MM:SS.cc
std::string ass_time(double ms) {
  const auto centis = static_cast<uint64_t>(ms / 10);
  char text[32];
  std::snprintf(text, sizeof(text), "%" PRIu64 ":%02" PRIu64 ":%02" PRIu64 ".%02" PRIu64, centis / 360000,
                centis / 6000 % 60, centis / 100 % 60, centis % 100);
  return text;
}

// The log as subtitles: at each frame it changes, its last rows, newest at
// the bottom, each with its length in frames; a row held grows frame by frame.
std::string ass_of(const std::vector<recorded_input> &inputs, int fps, const std::string &notation) {
  constexpr size_t shown_rows = 8;
  std::string out =
      "[Script Info]\nTitle: cv_receiver input log\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
      "Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Log,DejaVu Sans "
      "Mono,40,&H00FFFFFF,&H00FFFFFF,&H00000000,&HA0000000,-1,0,0,0,100,100,0,0,3,2,0,1,"
      "60,60,60,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\n";
  const std::vector<log_row> rows = log_rows(inputs, notation);
  const double frame_ms = 1000.0 / fps;
  // The frames at which the log's text changes: a row begins, or one held is let go.
  std::vector<double> changes;
  for (const log_row &row : rows) {
    changes.push_back(row.down);
    if (row.up > row.down) changes.push_back(row.up);
  }
  std::sort(changes.begin(), changes.end());
  changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
  const auto frames = [&](double ms) {
    return std::max<int64_t>(1, static_cast<int64_t>(ms / frame_ms + 0.5));
  };
  for (size_t i = 0; i < changes.size(); ++i) {
    const double start = changes[i], end = i + 1 < changes.size() ? changes[i + 1] : start + 2000;
    std::string text;
    size_t count = 0;
    for (const log_row &row : rows) count += row.down <= start;
    for (size_t r = count > shown_rows ? count - shown_rows : 0; r < count; ++r) {
      const log_row &row = rows[r];
      const bool held = row.up < 0 || row.up > start;
      text += (text.empty() ? "" : "\\N") + row.text + " " +
              (held ? std::string("\u2026") : std::to_string(frames(row.up - row.down)) + "f");
    }
    out += "Dialogue: 0," + ass_time(start) + "," + ass_time(end) + ",Log,,0,0,0,," + text + "\n";
  }
  return out;
}

}  // namespace

const char *recording_load(const std::string &path, recording &out, std::string &file) {
  std::FILE *stream = std::fopen(path.c_str(), "rb");
  if (!stream) return "it cannot be opened";
  file.clear();
  char chunk[65536];
  for (size_t got; (got = std::fread(chunk, 1, sizeof(chunk), stream)) > 0;) file.append(chunk, got);
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  if (failed) return "it cannot be read";
  return recording_read(file, out);
}

std::vector<recorded_input> recording_inputs(const recording &rec) {
  std::vector<recorded_input> out;
  std::map<std::string, size_t> held;
  for (const recorded_batch &batch : rec.batches) {
    batch_contents contents;
    if (event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                         contents))
      continue;
    const std::string client(contents.name);
    const double at = batch.at_us / 1000.0;
    for (const batch_entry &entry : contents.entries) {
      if (entry.tag == batch_tag_input) {
        const uint16_t type = read_field(entry.record, input_field::type);
        const uint16_t code = read_field(entry.record, input_field::keycode);
        const char *name = wire_key_name(code);
        const std::string key = name ? name : "UNDEFINED";
        const std::string button = "button " + std::to_string(read_field(entry.record, input_field::button));
        switch (type) {
          case input_key_pressed: add_input(out, held, at, client, "keyboard", key, "1"); break;
          case input_key_released: add_input(out, held, at, client, "keyboard", key, "0"); break;
          case input_mouse_pressed: add_input(out, held, at, client, "mouse", button, "1"); break;
          case input_mouse_released: add_input(out, held, at, client, "mouse", button, "0"); break;
          case input_mouse_moved:
          case input_mouse_dragged:
            add_input(out, held, at, client, "mouse", "move",
                      std::to_string(read_field(entry.record, input_field::x)) + " " +
                          std::to_string(read_field(entry.record, input_field::y)));
            break;
          case input_mouse_wheel:
            add_input(out, held, at, client, "mouse", "wheel",
                      std::to_string(read_field(entry.record, input_field::rotation)));
            break;
          default: break;
        }
        continue;
      }
      const uint32_t type = read_field(entry.record, gamepad_field::type);
      const unsigned which = read_field(entry.record, gamepad_field::which);
      const unsigned part = read_field(entry.record, gamepad_field::button);
      const char *label = pad_button_name(part);
      const std::string pad = "pad " + std::to_string(which) + " ";
      const std::string button = label ? std::string(label) : "button " + std::to_string(part);
      switch (type) {
        case gamepad_event_button_down: add_input(out, held, at, client, "gamepad", button, "1"); break;
        case gamepad_event_button_up: add_input(out, held, at, client, "gamepad", button, "0"); break;
        case gamepad_event_axis:
          add_input(out, held, at, client, "gamepad", "axis " + std::to_string(part),
                    std::to_string(read_field(entry.record, gamepad_field::value)));
          break;
        case gamepad_event_added:
          add_input(out, held, at, client, "gamepad", pad + "added", std::string(entry.descriptor));
          break;
        case gamepad_event_removed: add_input(out, held, at, client, "gamepad", pad + "removed", ""); break;
        default: break;
      }
    }
  }
  return out;
}

std::string recording_summary(const recording &rec, const std::string &file) {
  std::string out;
  char line[256];
  const double duration_s = (rec.ended             ? rec.ended_at_us
                             : rec.batches.empty() ? 0
                                                   : rec.batches.back().at_us) /
                            1e6;
  size_t undecodable = 0;
  uint64_t longest_silence = 0, previous = 0;
  for (const recorded_batch &batch : rec.batches) {
    batch_contents contents;
    if (event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                         contents))
      ++undecodable;
    longest_silence = std::max(longest_silence, batch.at_us - previous);
    previous = batch.at_us;
  }
  const std::string name = rec.header.name_block.substr(0, rec.header.name_block.find('\0'));
  std::snprintf(line, sizeof(line), "client %s from %s, %zu batches over %.3f s\n", name.c_str(),
                rec.header.peer.c_str(), rec.batches.size(), duration_s);
  out += line;
  if (rec.damaged_at)
    out += "damaged: the record at byte " + std::to_string(rec.damaged_at) +
           " fails its check; what comes before it is read\n";
  out += rec.ended
             ? "whole: the connection's end is recorded\n"
             : "cut: the recording stops before the connection's end (" +
                   std::to_string(rec.bytes_total - rec.bytes_read) + " bytes after its last whole record)\n";
  if (undecodable) out += std::to_string(undecodable) + " batches do not decode\n";
  std::map<std::string, size_t> per_device, presses;
  for (const recorded_input &input : recording_inputs(rec)) {
    ++per_device[input.device];
    if (input.value == "1")
      ++presses[input.device == "keyboard" ? input.what : input.device + " " + input.what];
  }
  out += "events:";
  for (const auto &[device, count] : per_device) out += " " + device + " " + std::to_string(count);
  out += "\npresses:";
  for (const auto &[what, count] : presses) out += " " + what + " " + std::to_string(count);
  std::snprintf(line, sizeof(line), "\nlongest silence: %.3f s\n", longest_silence / 1e6);
  out += line;
  unsigned char digest[32];
  mg_sha256(digest, reinterpret_cast<uint8_t *>(const_cast<char *>(file.data())), file.size());
  out += "SHA-256 " + hex_text(digest, sizeof(digest)) + "\n";
  return out;
}

std::string recording_export(const recording &rec, const std::string &format, int fps,
                             const std::string &notation) {
  const std::vector<recorded_input> inputs = recording_inputs(rec);
  if (format == "ass") return ass_of(inputs, fps, notation);
  std::string out = format == "csv" ? "time_ms,frame,client,device,what,value,duration_ms\n" : "";
  for (const recorded_input &input : inputs) {
    const auto frame = static_cast<uint64_t>(input.time_ms * fps / 1000);
    const std::string duration = input.duration_ms < 0 ? "" : number(input.duration_ms);
    if (format == "csv") {
      out += number(input.time_ms) + "," + std::to_string(frame) + "," + csv_field(input.client) + "," +
             input.device + "," + csv_field(input.what) + "," + csv_field(input.value) + "," + duration +
             "\n";
      continue;
    }
    std::string object;
    json_writer json(object);
    json.begin_object().members("\"time_ms\":" + number(input.time_ms)).key("frame").value(frame);
    json.key("client").value(input.client).key("device").value(input.device).key("what").value(input.what);
    json.key("value").value(input.value);
    if (!duration.empty()) json.members("\"duration_ms\":" + duration);
    json.end_object();
    out += object + "\n";
  }
  return out;
}
