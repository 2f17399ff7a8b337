#include "receiver/recording/recording_tools.h"

#include <mongoose.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "base/json_writer.h"
#include "base/text_escape.h"
#include "receiver/recording/input_log.h"
#include "receiver/recording/recording_file.h"
#include "receiver/recording/recording_format.h"
#include "wire/batch.h"
#include "wire/batch_reader.h"
#include "wire/keys.h"
#include "wire/records.h"

namespace {

// One input of a recording, as the exports write it.
struct recorded_input {
  double time_ms = 0;          // since the recording's start
  std::string client;          // the batch's client name
  std::string device;          // keyboard, mouse or gamepad
  std::string what;            // a key's name, "button 1", "axis 0", "move", "wheel", "added" ...
  std::string value;           // 1 pressed, 0 let go; a position, an axis' value, a descriptor ...
  double duration_ms = -1;     // a press's, until it was let go (or the end); -1 for no press
  bool to_end = false;         // a press never let go: its length is to the recording's end
  unsigned pad = 0, part = 0;  // a pad's number, its button or axis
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
std::string ass_of(const std::vector<log_row> &rows, int fps, const std::string &time_zero) {
  constexpr size_t shown_rows = 8;
  std::string out =
      "[Script Info]\n; time zero: " + time_zero +
      "\nTitle: cv_receiver input log\nScriptType: v4.00+\nPlayResX: 1920\nPlayResY: 1080\n\n"
      "[V4+ Styles]\nFormat: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, "
      "BackColour, "
      "Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, "
      "Alignment, MarginL, MarginR, MarginV, Encoding\n"
      "Style: Log,DejaVu Sans "
      "Mono,40,&H00FFFFFF,&H00FFFFFF,&H00000000,&HA0000000,-1,0,0,0,100,100,0,0,3,2,0,1,"
      "60,60,60,1\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, "
      "Text\n";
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
  size_t count = 0;  // the rows begun by the change (the rows are in the order they began)
  for (size_t i = 0; i < changes.size(); ++i) {
    const double start = changes[i], end = i + 1 < changes.size() ? changes[i + 1] : start + 2000;
    std::string text;
    while (count < rows.size() && rows[count].down <= start) ++count;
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

// The records' own times of one client on the recording's clock: a record
// is placed by the smallest lag, a batch's arrival less its newest
// record's time, as the page's clock and the receiver's counts place them;
// never after its batch came. The page learns the lag as batches come; a
// recording is read whole first, so that its smallest lag places every
// record, and each length is exactly the records' own. One clock for the
// keyboard's and mouse's times, one for the pads'.
struct record_clock {
  double lag = 0;
  bool known = false;
  void hear(double newest, double arrival) {
    lag = known ? std::min(lag, arrival - newest) : arrival - newest;
    known = true;
  }
  double at(double time, double arrival) const { return known ? std::min(arrival, time + lag) : arrival; }
};

// A recording's inputs in order, at the records' own times, each press
// once (a key's auto-repeat is no press: it is counted in repeats).
class input_reader {
 public:
  template <typename Take>
  void batch(const recorded_batch &batch, Take &&take) {
    batch_contents contents;
    if (event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                         contents))
      return;
    const std::string client(contents.name);
    state &who = clients_[client];
    const double arrival = batch.at_us / 1000.0;
    if (!learnt_) hear(who, contents, arrival);
    recorded_input input;
    input.client = client;
    const auto add = [&](const char *device, std::string what, std::string value) {
      input.device = device;
      input.what = std::move(what);
      input.value = std::move(value);
      input.duration_ms = -1;
      input.to_end = false;
      take(std::move(input));
      input.client = client;
    };
    for (const batch_entry &entry : contents.entries) {
      if (entry.tag == batch_tag_input) {
        input.time_ms =
            who.keys.at(static_cast<double>(read_field(entry.record, input_field::time)), arrival);
        input.pad = 0;
        const uint16_t type = read_field(entry.record, input_field::type);
        const char *name = wire_key_name(read_field(entry.record, input_field::keycode));
        const std::string key = name ? name : "UNDEFINED";
        const unsigned button = read_field(entry.record, input_field::button);
        switch (type) {
          case input_key_pressed:
            if (!who.held.insert(key).second) {
              ++repeats_[key];
              break;
            }
            add("keyboard", key, "1");
            break;
          case input_key_released:
            who.held.erase(key);
            add("keyboard", key, "0");
            break;
          case input_mouse_pressed: add("mouse", "button " + std::to_string(button), "1"); break;
          case input_mouse_released: add("mouse", "button " + std::to_string(button), "0"); break;
          case input_mouse_moved:
          case input_mouse_dragged:
          case input_mouse_moved_relative:  // a place, or the mouse's own counts moved since the last
            add("mouse", type == input_mouse_moved_relative ? "motion" : "move",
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
      const double stamp = read_field(entry.record, gamepad_field::timestamp) / 1e6;
      input.time_ms = stamp > 0 ? who.pads.at(stamp, arrival) : arrival;
      const uint32_t type = read_field(entry.record, gamepad_field::type);
      const unsigned which = read_field(entry.record, gamepad_field::which);
      const unsigned part = read_field(entry.record, gamepad_field::button);
      const char *label = pad_button_name(part);
      const std::string pad = "pad " + std::to_string(which) + " ";
      input.pad = which;
      input.part = part;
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

  /** The auto-repeats of each key, not counted as presses. */
  const std::map<std::string, size_t> &repeats() const { return repeats_; }

  /** Reads the whole recording once for its clocks, then places by them from its start. */
  void learn(recording_reader &reader) {
    recorded_batch batch;
    while (reader.next(batch)) {
      batch_contents contents;
      if (!event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                            contents))
        hear(clients_[std::string(contents.name)], contents, batch.at_us / 1000.0);
    }
    reader.rewind();
    learnt_ = true;
  }

 private:
  struct state {
    record_clock keys, pads;
    std::set<std::string> held;
  };
  // A batch's newest records' times, heard by its client's clocks.
  static void hear(state &who, const batch_contents &contents, double arrival) {
    double newest_key = -1, newest_pad = -1;
    for (const batch_entry &entry : contents.entries) {
      if (entry.tag == batch_tag_input)
        newest_key = std::max(newest_key, static_cast<double>(read_field(entry.record, input_field::time)));
      else
        newest_pad = std::max(newest_pad, read_field(entry.record, gamepad_field::timestamp) / 1e6);
    }
    if (newest_key >= 0) who.keys.hear(newest_key, arrival);
    if (newest_pad > 0) who.pads.hear(newest_pad, arrival);
  }

  std::map<std::string, state> clients_;
  std::map<std::string, size_t> repeats_;
  bool learnt_ = false;  // the clocks know the whole recording
};

// When the recording ends on its inputs' timeline: its end, or its last batch.
double end_ms(const recording_reader &reader, uint64_t last_us) {
  return (reader.ended() ? reader.ended_at_us() : last_us) / 1000.0;
}

// Every input of the recording in order, each press with its length: a
// first reading finds the lengths (what it keeps is one number a press; a
// press never let go lasts to the end, and says so), the second hands
// each input to take with its own.
template <typename Take>
void each_input(recording_reader &reader, Take &&take) {
  struct length {
    double ms;
    bool to_end;
  };
  std::vector<length> lengths;         // by press, in order
  std::map<std::string, size_t> held;  // a press not yet let go, by what was pressed
  std::map<std::string, double> since;
  recorded_batch batch;
  const auto id = [](const recorded_input &input) {
    return input.client + "\n" + input.device + "\n" + input.what + "\n" + std::to_string(input.pad);
  };
  input_reader first;
  first.learn(reader);
  input_reader second = first;
  uint64_t last_us = 0;
  while (reader.next(batch)) {
    last_us = batch.at_us;
    first.batch(batch, [&](const recorded_input &input) {
      if (input.value == "1") {
        held[id(input)] = lengths.size();
        since[id(input)] = input.time_ms;
        lengths.push_back({-1, false});
      } else if (input.value == "0") {
        const auto pressed = held.find(id(input));
        if (pressed == held.end()) return;
        lengths[pressed->second].ms = input.time_ms - since[pressed->first];
        since.erase(pressed->first);
        held.erase(pressed);
      }
    });
  }
  const double end = end_ms(reader, last_us);
  for (const auto &[what, press] : held) lengths[press] = {std::max(0.0, end - since[what]), true};
  reader.rewind();
  size_t press = 0;
  while (reader.next(batch))
    second.batch(batch, [&](recorded_input &&input) {
      if (input.value == "1" && press < lengths.size()) {
        input.duration_ms = lengths[press].ms;
        input.to_end = lengths[press++].to_end;
      }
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

// Time zero of every time the tools give: the connection's start on the
// wall clock, in UTC and in this machine's local time.
std::string time_zero(const recording_header &header) {
  const auto seconds = static_cast<std::time_t>(header.wall_start_us / 1000000);
  const unsigned ms = static_cast<unsigned>(header.wall_start_us / 1000 % 1000);
  char utc[40] = "", local[48] = "", zone[8] = "";
  if (const std::tm *at = std::gmtime(&seconds)) std::strftime(utc, sizeof(utc), "%Y-%m-%dT%H:%M:%S", at);
  if (const std::tm *at = std::localtime(&seconds)) {
    std::strftime(local, sizeof(local), "%Y-%m-%d %H:%M:%S", at);
    std::strftime(zone, sizeof(zone), "%z", at);
  }
  char text[128];
  std::snprintf(text, sizeof(text), "%s.%03uZ (%s.%03u %s local)", utc, ms, local, ms, zone);
  return text;
}

// The log's rows of a recording's inputs, as the page writes them.
std::vector<log_row> log_of(recording_reader &reader, int fps, const std::string &notation,
                            const log_controls &controls) {
  input_log log(notation, fps, controls);
  each_input(reader, [&](const recorded_input &input) {
    const bool down = input.value == "1";
    if (input.device == "keyboard" && (down || input.value == "0")) {
      log.key(input.what, down, input.time_ms);
    } else if (input.device == "mouse" && (down || input.value == "0")) {
      log.mouse_button(static_cast<unsigned>(std::atoi(input.what.c_str() + 7)), down, input.time_ms);
    } else if (input.device == "mouse" && input.what == "wheel") {
      const int rotation = std::atoi(input.value.c_str());
      log.wheel(rotation < 0 ? "Wheel \u2191" : "Wheel \u2193", input.time_ms);
    } else if (input.device == "gamepad" && (down || input.value == "0")) {
      log.pad_button(input.pad, input.part, down, input.time_ms, input.what);
    } else if (input.device == "gamepad" && input.what.rfind("axis ", 0) == 0) {
      log.pad_axis(input.pad, input.part, std::atoi(input.value.c_str()), input.time_ms);
    }
  });
  return log.rows();
}

// A value as JSON: a number where it is one.
void json_value(json_writer &json, const recorded_input &input) {
  const std::string &value = input.value;
  if (input.what == "move" || input.what == "motion") {  // a place, or the counts moved
    const size_t space = value.find(' ');
    const bool moved = input.what == "motion";
    json.members((moved ? "\"dx\":" : "\"x\":") + value.substr(0, space) + (moved ? ",\"dy\":" : ",\"y\":") +
                 value.substr(space + 1));
    return;
  }
  const bool numeric = !value.empty() && value.find_first_not_of("-0123456789") == std::string::npos &&
                       value.find('-', 1) == std::string::npos && value != "-";
  if (numeric)
    json.key("value").members(value);
  else if (!value.empty())
    json.key("value").value(value);
}

}  // namespace

int recording_verify(const std::string &path, std::FILE *out) {
  recording_reader reader;
  if (!opened(reader, path)) return 1;
  size_t batches = 0, undecodable = 0;
  uint64_t longest_silence = 0, previous = 0, last_at = 0;
  std::map<std::string, size_t> per_device, presses;
  input_reader inputs;
  std::set<std::string> held;
  recorded_batch batch;
  while (reader.next(batch)) {
    ++batches;
    batch_contents contents;
    if (event_batch_read(reinterpret_cast<const unsigned char *>(batch.bytes.data()), batch.bytes.size(),
                         contents))
      ++undecodable;
    longest_silence = std::max(longest_silence, batch.at_us - previous);
    previous = last_at = batch.at_us;
    inputs.batch(batch, [&](const recorded_input &input) {
      ++per_device[input.device];
      const std::string what = input.device == "keyboard" ? input.what : input.device + " " + input.what;
      if (input.value == "1") ++presses[what], held.insert(input.client + "\n" + what);
      if (input.value == "0") held.erase(input.client + "\n" + what);
    });
  }
  std::string text;
  char line[256];
  const double duration_s = end_ms(reader, last_at) / 1000;
  const std::string &block = reader.header().name_block;
  std::string name, peer;
  escape_for_terminal(name, std::string_view(block).substr(0, block.find('\0')));
  escape_for_terminal(peer, reader.header().peer);
  text += "client " + name + " from " + peer;
  std::snprintf(line, sizeof(line), ", %zu batches over %.3f s\n", batches, duration_s);
  text += line;
  text += "time zero: " + time_zero(reader.header()) + ", the connection's start\n";
  if (reader.damaged_at())
    text += "damaged: the record at byte " + std::to_string(reader.damaged_at()) + " " + reader.damage() +
            "; what comes before it is read\n";
  text += reader.ended() ? "whole: the connection's end is recorded\n"
                         : "cut: the recording stops before the connection's end (" +
                               std::to_string(reader.bytes_total() - reader.bytes_read()) +
                               " bytes after its last whole record)\n";
  if (undecodable) text += std::to_string(undecodable) + " batches do not decode\n";
  const bool sound = reader.ended() && !reader.damaged_at() && undecodable == 0;
  const size_t held_to_end = held.size();
  text += "events:";
  for (const auto &[device, count] : per_device) text += " " + device + " " + std::to_string(count);
  text += "\npresses:";
  for (const auto &[what, count] : presses) text += " " + what + " " + std::to_string(count);
  if (!inputs.repeats().empty()) {
    text += "\nauto-repeats (no presses of their own):";
    for (const auto &[what, count] : inputs.repeats()) text += " " + what + " " + std::to_string(count);
  }
  if (held_to_end) text += "\nheld at the end: " + std::to_string(held_to_end);
  std::snprintf(line, sizeof(line), "\nlongest silence: %.3f s\n", longest_silence / 1e6);
  text += line;
  const std::string digest = file_sha256(path);
  text += digest.empty() ? "SHA-256: the file cannot be read again\n" : "SHA-256 " + digest + "\n";
  std::fputs(text.c_str(), out);
  return sound && !digest.empty() ? 0 : 1;
}

int recording_export(const std::string &path, const std::string &format, int fps, const std::string &notation,
                     const std::string &dirs, const std::string &socd, const std::string &buttons,
                     std::FILE *out) {
  if (format != "csv" && format != "jsonl" && format != "ass") {
    std::fprintf(stderr, "error: --to is csv, jsonl or ass\n");
    return 1;
  }
  log_controls controls;
  if (const char *problem = log_controls_read(dirs, socd, buttons, controls)) {
    std::fprintf(stderr, "error: %s\n", problem);
    return 1;
  }
  recording_reader reader;
  if (!opened(reader, path)) return 1;
  const std::string zero = time_zero(reader.header());
  if (format == "ass") {  // the log's rows: presses and directions alone are kept
    const std::string text = ass_of(log_of(reader, fps, notation, controls), fps, zero);
    std::fwrite(text.data(), 1, text.size(), out);
    return 0;
  }
  std::string row;
  if (format == "csv") {
    std::fprintf(out, "# time zero: %s, the connection's start\n", zero.c_str());
    std::fputs("time_ms,frame,client,device,what,value,duration_ms,until\n", out);
  } else {
    json_writer(row).begin_object().key("time_zero").value(zero).end_object();
    row += "\n";
    std::fwrite(row.data(), 1, row.size(), out);
  }
  each_input(reader, [&](recorded_input &&input) {
    // A record before the time zero (a client's clock set back) is in a frame before the first, never a
    // number wrapped round.
    const auto frame = static_cast<int64_t>(std::floor(input.time_ms * fps / 1000));
    const std::string duration = input.duration_ms < 0 ? "" : number(input.duration_ms);
    const char *until = input.duration_ms < 0 ? "" : input.to_end ? "end" : "release";
    const bool named = input.device == "gamepad" && input.what.ends_with("added");  // its value a pad's name
    row.clear();
    if (format == "csv") {
      row = number(input.time_ms) + "," + std::to_string(frame) + "," + csv_name(input.client) + "," +
            input.device + "," + csv_field(input.what) + "," +
            (named ? csv_name(input.value) : csv_field(input.value)) + "," + duration + "," + until + "\n";
    } else {
      json_writer json(row);
      json.begin_object().members("\"time_ms\":" + number(input.time_ms)).key("frame").value(frame);
      json.key("client").value(input.client).key("device").value(input.device).key("what").value(input.what);
      json_value(json, input);
      if (!duration.empty()) json.members("\"duration_ms\":" + duration).key("until").value(until);
      json.end_object();
      row += "\n";
    }
    std::fwrite(row.data(), 1, row.size(), out);
  });
  return 0;
}
