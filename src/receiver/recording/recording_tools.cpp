#include "receiver/recording/recording_tools.h"

#include <mongoose.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <map>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "base/json_writer.h"
#include "base/text_escape.h"
#include "receiver/recording/recording_file.h"
#include "receiver/recording/recording_format.h"
#include "wire/batch.h"
#include "wire/batch_reader.h"
#include "wire/keys.h"
#include "wire/records.h"

namespace {

// One input of a recording, as the exports write it.
struct recorded_input {
  double time_ms = 0;       // since the recording's start
  std::string client;       // the batch's client name
  std::string device;       // keyboard, mouse or gamepad
  std::string what;         // a key's name, "button 1", "axis 0", "move", "wheel", "added" ...
  std::string value;        // 1 pressed, 0 let go; a position, an axis' value, a descriptor ...
  double duration_ms = -1;  // a press's, until it was let go; -1 for no press or one never let go
};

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

// A name from the file as a CSV field: escaped as for a terminal, and led
// by a ' where a spreadsheet would take it for a formula (OWASP's advice).
std::string csv_name(const std::string &text) {
  std::string shown;
  if (!text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos) shown = "'";
  escape_for_terminal(shown, text);
  return csv_field(shown);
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

// Opens path, saying why on standard error when it cannot.
bool opened(recording_reader &reader, const std::string &path) {
  const char *problem = reader.open(path);
  if (!problem) return true;
  std::fprintf(stderr, "error: cannot read the recording %s: %s\n", path_for_terminal(path).c_str(), problem);
  return false;
}

// The inputs of a batch, in order, each handed to take (no duration yet).
template <typename Take>
void inputs_of(const recorded_batch &batch, Take &&take) {
  batch_contents contents;
  if (event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                       contents))
    return;
  const std::string client(contents.name);
  const double at = batch.at_us / 1000.0;
  recorded_input input;
  const auto add = [&](const char *device, std::string what, std::string value) {
    input.time_ms = at;
    input.client = client;
    input.device = device;
    input.what = std::move(what);
    input.value = std::move(value);
    input.duration_ms = -1;
    take(std::move(input));
  };
  for (const batch_entry &entry : contents.entries) {
    if (entry.tag == batch_tag_input) {
      const uint16_t type = read_field(entry.record, input_field::type);
      const char *name = wire_key_name(read_field(entry.record, input_field::keycode));
      const std::string key = name ? name : "UNDEFINED";
      const std::string button = "button " + std::to_string(read_field(entry.record, input_field::button));
      switch (type) {
        case input_key_pressed: add("keyboard", key, "1"); break;
        case input_key_released: add("keyboard", key, "0"); break;
        case input_mouse_pressed: add("mouse", button, "1"); break;
        case input_mouse_released: add("mouse", button, "0"); break;
        case input_mouse_moved:
        case input_mouse_dragged:
          add("mouse", "move",
              std::to_string(read_field(entry.record, input_field::x)) + " " +
                  std::to_string(read_field(entry.record, input_field::y)));
          break;
        case input_mouse_wheel:
          add("mouse", "wheel", std::to_string(read_field(entry.record, input_field::rotation)));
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
      case gamepad_event_button_down: add("gamepad", button, "1"); break;
      case gamepad_event_button_up: add("gamepad", button, "0"); break;
      case gamepad_event_axis:
        add("gamepad", "axis " + std::to_string(part),
            std::to_string(read_field(entry.record, gamepad_field::value)));
        break;
      case gamepad_event_added: add("gamepad", pad + "added", std::string(entry.descriptor)); break;
      case gamepad_event_removed: add("gamepad", pad + "removed", ""); break;
      default: break;
    }
  }
}

// Every input of the recording in order, each press with its length: a
// first reading finds the lengths (what it keeps is one number a press),
// the second hands each input to take with its own.
template <typename Take>
void each_input(recording_reader &reader, Take &&take) {
  std::vector<double> lengths;         // by press, in order; -1 for one never let go
  std::map<std::string, size_t> held;  // a press not yet let go, by what was pressed
  std::map<std::string, double> since;
  recorded_batch batch;
  const auto id = [](const recorded_input &input) {
    return input.client + "\n" + input.device + "\n" + input.what;
  };
  while (reader.next(batch))
    inputs_of(batch, [&](const recorded_input &input) {
      if (input.value == "1") {
        held[id(input)] = lengths.size();
        since[id(input)] = input.time_ms;
        lengths.push_back(-1);
      } else if (input.value == "0") {
        const auto pressed = held.find(id(input));
        if (pressed == held.end()) return;
        lengths[pressed->second] = input.time_ms - since[pressed->first];
        since.erase(pressed->first);
        held.erase(pressed);
      }
    });
  reader.rewind();
  size_t press = 0;
  while (reader.next(batch))
    inputs_of(batch, [&](recorded_input &&input) {
      if (input.value == "1" && press < lengths.size()) input.duration_ms = lengths[press++];
      take(std::move(input));
    });
}

// The SHA-256 of the file at path, read a piece at a time; "" when it cannot be read.
std::string file_sha256(const std::string &path) {
  uint64_t size = 0;
  const char *why = nullptr;
  std::FILE *file = recording_file_open(path, size, why);
  if (!file) return {};
  mg_sha256_ctx context;
  mg_sha256_init(&context);
  unsigned char piece[65536];
  for (size_t got; (got = std::fread(piece, 1, sizeof(piece), file)) > 0;)
    mg_sha256_update(&context, piece, got);
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  unsigned char digest[32];
  mg_sha256_final(digest, &context);
  return failed ? std::string() : hex_text(digest, sizeof(digest));
}

}  // namespace

int recording_verify(const std::string &path, std::FILE *out) {
  recording_reader reader;
  if (!opened(reader, path)) return 1;
  size_t batches = 0, undecodable = 0;
  uint64_t longest_silence = 0, previous = 0, last_at = 0;
  recorded_batch batch;
  while (reader.next(batch)) {
    ++batches;
    batch_contents contents;
    if (event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                         contents))
      ++undecodable;
    longest_silence = std::max(longest_silence, batch.at_us - previous);
    previous = last_at = batch.at_us;
  }
  std::string text;
  char line[256];
  const double duration_s = (reader.ended() ? reader.ended_at_us() : last_at) / 1e6;
  const std::string &block = reader.header().name_block;
  std::string name, peer;
  escape_for_terminal(name, std::string_view(block).substr(0, block.find('\0')));
  escape_for_terminal(peer, reader.header().peer);
  text += "client " + name + " from " + peer;
  std::snprintf(line, sizeof(line), ", %zu batches over %.3f s\n", batches, duration_s);
  text += line;
  if (reader.damaged_at())
    text += "damaged: the record at byte " + std::to_string(reader.damaged_at()) + " " + reader.damage() +
            "; what comes before it is read\n";
  text += reader.ended() ? "whole: the connection's end is recorded\n"
                         : "cut: the recording stops before the connection's end (" +
                               std::to_string(reader.bytes_total() - reader.bytes_read()) +
                               " bytes after its last whole record)\n";
  if (undecodable) text += std::to_string(undecodable) + " batches do not decode\n";
  const bool sound = reader.ended() && !reader.damaged_at() && undecodable == 0;
  reader.rewind();
  std::map<std::string, size_t> per_device, presses;
  recorded_batch again;
  while (reader.next(again))
    inputs_of(again, [&](const recorded_input &input) {
      ++per_device[input.device];
      if (input.value == "1")
        ++presses[input.device == "keyboard" ? input.what : input.device + " " + input.what];
    });
  text += "events:";
  for (const auto &[device, count] : per_device) text += " " + device + " " + std::to_string(count);
  text += "\npresses:";
  for (const auto &[what, count] : presses) text += " " + what + " " + std::to_string(count);
  std::snprintf(line, sizeof(line), "\nlongest silence: %.3f s\n", longest_silence / 1e6);
  text += line;
  const std::string digest = file_sha256(path);
  text += digest.empty() ? "SHA-256: the file cannot be read again\n" : "SHA-256 " + digest + "\n";
  std::fputs(text.c_str(), out);
  return sound && !digest.empty() ? 0 : 1;
}

int recording_export(const std::string &path, const std::string &format, int fps, const std::string &notation,
                     std::FILE *out) {
  if (format != "csv" && format != "jsonl" && format != "ass") {
    std::fprintf(stderr, "error: --to is csv, jsonl or ass\n");
    return 1;
  }
  recording_reader reader;
  if (!opened(reader, path)) return 1;
  if (format == "ass") {  // the log's rows: presses and releases alone are kept
    std::vector<recorded_input> inputs;
    each_input(reader, [&](recorded_input &&input) {
      if (input.value == "1" || input.value == "0") inputs.push_back(std::move(input));
    });
    const std::string text = ass_of(inputs, fps, notation);
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
  }
  if (format == "csv") std::fputs("time_ms,frame,client,device,what,value,duration_ms\n", out);
  std::string row;
  each_input(reader, [&](recorded_input &&input) {
    const auto frame = static_cast<uint64_t>(input.time_ms * fps / 1000);
    const std::string duration = input.duration_ms < 0 ? "" : number(input.duration_ms);
    const bool named = input.device == "gamepad" && input.what.ends_with("added");  // its value a pad's name
    row.clear();
    if (format == "csv") {
      row = number(input.time_ms) + "," + std::to_string(frame) + "," + csv_name(input.client) + "," +
            input.device + "," + csv_field(input.what) + "," +
            (named ? csv_name(input.value) : csv_field(input.value)) + "," + duration + "\n";
    } else {
      json_writer json(row);
      json.begin_object().members("\"time_ms\":" + number(input.time_ms)).key("frame").value(frame);
      json.key("client").value(input.client).key("device").value(input.device).key("what").value(input.what);
      json.key("value").value(input.value);
      if (!duration.empty()) json.members("\"duration_ms\":" + duration);
      json.end_object();
      row += "\n";
    }
    std::fwrite(row.data(), 1, row.size(), out);
  });
  return 0;
}
