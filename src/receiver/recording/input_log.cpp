#include "receiver/recording/input_log.h"

#include <algorithm>
#include <cctype>

namespace {

// A motion is the directions entered each within this long of the one
// before, and the button within this long of the last.
constexpr double motion_gap_ms = 250;
// A direction held this many frames before the next is a charge ([4]6P),
// which a motion goes on from however long it was held.
constexpr double charge_frames = 30;
// How far a stick must go from the middle to be a direction (of 32767).
constexpr int stick_deadzone = 16000;

int numpad_of(int x, int y) { return 5 + x - 3 * y; }

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::vector<std::string> split(const std::string &text, char by) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (;;) {
    const size_t at = text.find(by, from);
    std::string part = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.front()))) part.erase(0, 1);
    while (!part.empty() && std::isspace(static_cast<unsigned char>(part.back()))) part.pop_back();
    parts.push_back(part);
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

bool key_name(const std::string &name) {
  if (name.empty() || name.size() > 24) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return std::isupper(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
           c == '_';
  });
}

}  // namespace

const char *log_controls_read(const std::string &dirs, const std::string &socd, const std::string &buttons,
                              log_controls &out) {
  out = {};
  if (socd == "neutral" || socd == "last" || socd == "up")
    out.socd = socd;
  else if (!socd.empty())
    return "--socd is neutral, last or up";
  if (dirs == "wasd")
    out.dirs = {{"W", 'u'}, {"S", 'd'}, {"A", 'l'}, {"D", 'r'}};
  else if (dirs == "arrows")
    out.dirs = {{"UP", 'u'}, {"DOWN", 'd'}, {"LEFT", 'l'}, {"RIGHT", 'r'}};
  else if (dirs == "hitbox")
    out.dirs = {{"SPACE", 'u'}, {"S", 'd'}, {"A", 'l'}, {"D", 'r'}};
  else if (!dirs.empty()) {
    const std::vector<std::string> keys = split(upper(dirs), ',');
    if (keys.size() != 4 || !std::all_of(keys.begin(), keys.end(), key_name))
      return "--dirs is wasd, arrows, hitbox or four keys up,down,left,right";
    for (size_t i = 0; i < 4; ++i) out.dirs[keys[i]] = "udlr"[i];
    if (out.dirs.size() != 4) return "--dirs names a key twice";
  }
  if (buttons.empty()) return nullptr;
  for (const std::string &pair : split(buttons, ',')) {
    if (pair.empty()) continue;
    const std::vector<std::string> parts = split(pair, ':');
    const std::string key = parts.empty() ? "" : upper(parts[0]);
    if (parts.size() != 2 || !key_name(key) || parts[1].empty() || parts[1].size() > 8 ||
        parts[1].find_first_of(" \t") != std::string::npos)
      return "--buttons is KEY:NAME,... (a name of up to 8 characters)";
    if (out.dirs.count(key)) return "--buttons names a key of --dirs";
    out.buttons[key] = parts[1];
  }
  return nullptr;
}

input_log::input_log(const std::string &notation, int fps, log_controls controls)
    : plain_(notation == "plain"),
      arrows_(notation == "arrows"),
      frame_ms_(1000.0 / fps),
      controls_(std::move(controls)) {}

std::string input_log::written(int number) const {
  static constexpr const char *arrow[] = {"", "\u2199", "\u2193", "\u2198", "\u2190",
                                          "", "\u2192", "\u2196", "\u2191", "\u2197"};
  return arrows_ ? arrow[number] : std::to_string(number);
}

std::vector<log_row> input_log::rows() const {
  std::vector<log_row> out;
  for (const entry &e : entries_)
    if (!e.gone) out.push_back(e.row);
  return out;
}

void input_log::press(const std::string &id, const std::string &label, double t) {
  has_change_ = false;  // a button settles the direction it is pressed with
  std::string text = label;
  if (!plain_) {
    const bool recent = !motion_.empty() && t - motion_.back().at <= motion_gap_ms;
    if (recent && motion_.size() > 1) {
      text.clear();
      for (const step &each : motion_)
        text += each.charged ? "[" + written(each.number) + "]" : written(each.number);
      text += label;
      const double first = motion_.front().at;  // the motion's own rows become this one
      for (entry &e : entries_)
        if (e.direction && e.row.down >= first) e.gone = true;
    } else {
      text = written(direction_) + label;
    }
    motion_.clear();
  }
  entries_.push_back({{text, t, -1}, false, false});
  if (!id.empty()) held_[id] = entries_.size() - 1;
}

void input_log::release(const std::string &id, double t) {
  const auto found = held_.find(id);
  if (found == held_.end()) return;
  entries_[found->second].row.up = t;
  held_.erase(found);
}

void input_log::point(int number, double t) {
  if (has_change_ && t - change_.at < frame_ms_) {  // the change before was part of this one
    if (change_.row >= 0) {
      entries_[static_cast<size_t>(change_.row)].gone = true;
      held_.erase("direction");
    }
    if (change_.before >= 0) {
      entries_[static_cast<size_t>(change_.before)].row.up = -1;
      held_["direction"] = static_cast<size_t>(change_.before);
    }
    direction_ = change_.direction;
    motion_ = change_.motion;
  }
  if (number == direction_) {
    has_change_ = false;
    return;
  }
  const auto before = held_.find("direction");
  change_ = {t, direction_, motion_, before == held_.end() ? -1 : static_cast<long>(before->second), -1};
  has_change_ = true;
  release("direction", t);
  direction_ = number;
  const auto add = [&](const std::string &text) {
    entries_.push_back({{text, t, -1}, true, false});
    held_["direction"] = entries_.size() - 1;
    change_.row = static_cast<long>(entries_.size() - 1);
  };
  if (plain_) {
    static constexpr const char *arrow[] = {"", "\u2199", "\u2193", "\u2198", "\u2190",
                                            "", "\u2192", "\u2196", "\u2191", "\u2197"};
    if (number != 5) add(arrow[number]);
    return;
  }
  if (number == 5) return;  // neutral: a motion goes on through it (22, 66), unwritten
  if (!motion_.empty() && t - motion_.back().at >= charge_frames * frame_ms_ &&
      motion_.back().number == change_.direction)
    motion_ = {{motion_.back().number, motion_.back().at, true}};  // charged: the motion goes on from it
  else if (!motion_.empty() && t - motion_.back().at > motion_gap_ms)
    motion_.clear();
  motion_.push_back({number, t, false});
  add(written(number));
}

void input_log::key(const std::string &name, bool down, double t) {
  const auto direction = controls_.dirs.find(name);
  if (direction == controls_.dirs.end()) {
    const auto button = controls_.buttons.find(name);
    if (down)
      press("key:" + name, button == controls_.buttons.end() ? name : button->second, t);
    else
      release("key:" + name, t);
    return;
  }
  stick_.erase(std::remove(stick_.begin(), stick_.end(), direction->second), stick_.end());
  if (down) stick_.push_back(direction->second);
  const auto axis = [&](char minus, char plus, bool up_wins) {
    const auto last = [&](char which) {
      return std::find(stick_.rbegin(), stick_.rend(), which) - stick_.rbegin();  // how far from the newest
    };
    const bool has_minus = std::count(stick_.begin(), stick_.end(), minus) > 0,
               has_plus = std::count(stick_.begin(), stick_.end(), plus) > 0;
    if (!has_minus || !has_plus) return has_plus ? 1 : has_minus ? -1 : 0;
    if (controls_.socd == "last") return last(plus) < last(minus) ? 1 : -1;
    return up_wins ? -1 : 0;
  };
  point(numpad_of(axis('l', 'r', false), axis('u', 'd', controls_.socd == "up")), t);
}

void input_log::mouse_button(unsigned button, bool down, double t) {
  static constexpr const char *names[] = {"", "LMB", "RMB", "MMB", "M4", "M5"};
  const std::string id = "mouse:" + std::to_string(button);
  if (!down) return release(id, t);
  press(id, button < std::size(names) && button > 0 ? names[button] : "M" + std::to_string(button), t);
}

void input_log::wheel(const std::string &badge, double t) {
  press("", badge, t);
  entries_.back().row.up = t;
}

void input_log::point_pad(unsigned pad, double t) {
  const pad_state &state = pads_[pad];
  const auto held = [&](unsigned button) {
    const auto found = state.dpad.find(button);
    return found != state.dpad.end() && found->second;
  };
  int x = (held(14) ? 1 : 0) - (held(13) ? 1 : 0), y = (held(12) ? 1 : 0) - (held(11) ? 1 : 0);
  if (!x && !y) {
    x = state.x_axis > stick_deadzone ? 1 : state.x_axis < -stick_deadzone ? -1 : 0;
    y = state.y_axis > stick_deadzone ? 1 : state.y_axis < -stick_deadzone ? -1 : 0;
  }
  point(numpad_of(x, y), t);
}

void input_log::pad_button(unsigned pad, unsigned button, bool down, double t, const std::string &label) {
  if (button >= 11 && button <= 14) {
    pads_[pad].dpad[button] = down;
    return point_pad(pad, t);
  }
  const std::string id = "pad:" + std::to_string(pad) + ":" + std::to_string(button);
  if (down)
    press(id, label, t);
  else
    release(id, t);
}

void input_log::pad_axis(unsigned pad, unsigned axis, int value, double t) {
  if (axis > 1) return;
  (axis == 0 ? pads_[pad].x_axis : pads_[pad].y_axis) = value;
  point_pad(pad, t);
}
