// The input log as the overlay page writes it (its log.js, and its
// controls.js for a keyboard as a stick), for the exports: a row per key,
// mouse button, wheel notch, pad button and direction, at the records' own
// times, each with when it began and was let go. With a fighting-game
// notation directions are 1-9 (numpad) or arrows and a motion ending in a
// button is one row (236P); direction changes less than a frame apart are
// one change. The page and this run one table of cases in their tests.
#pragma once

#include <map>
#include <string>
#include <vector>

/** Which keys are a stick's directions, how opposites resolve, which keys are buttons of what name. */
struct log_controls {
  std::map<std::string, char> dirs;            // key -> 'u', 'd', 'l' or 'r'
  std::string socd = "neutral";                // neutral, last or up
  std::map<std::string, std::string> buttons;  // key -> the log's name for it
};

/** dirs (wasd, arrows, hitbox or up,down,left,right keys), socd, buttons (KEY:NAME,...). \returns null or why
 * not. */
const char *log_controls_read(const std::string &dirs, const std::string &socd, const std::string &buttons,
                              log_controls &out);

struct log_row {
  std::string text;
  double down = 0, up = -1;  // ms; up -1 while held
};

class input_log {
 public:
  /** notation: plain, numpad or arrows; fps: the frames a second a change must last. */
  input_log(const std::string &notation, int fps, log_controls controls = {});

  void key(const std::string &name, bool down, double t);
  void mouse_button(unsigned button, bool down, double t);
  void wheel(const std::string &badge, double t);
  /** A pad's button (SDL's number; 11-14 the D-pad) named label, pressed or let go. */
  void pad_button(unsigned pad, unsigned button, bool down, double t, const std::string &label);
  /** A pad's axis (0, 1: the left stick) moved to value. */
  void pad_axis(unsigned pad, unsigned axis, int value, double t);

  /** The rows, oldest first. */
  std::vector<log_row> rows() const;

 private:
  void press(const std::string &id, const std::string &label, double t);
  void release(const std::string &id, double t);
  void point(int number, double t);
  void point_pad(unsigned pad, double t);
  std::string written(int number) const;

  bool plain_, arrows_;
  double frame_ms_;
  log_controls controls_;
  struct entry {
    log_row row;
    bool direction = false, gone = false;
  };
  std::vector<entry> entries_;
  std::map<std::string, size_t> held_;  // what is held -> its entry
  int direction_ = 5;
  struct step {
    int number;
    double at;
    bool charged;  // held long enough before the next to be a charge
  };
  std::vector<step> motion_;  // the motion under way: its directions and when
  struct change {
    double at;
    int direction;
    std::vector<step> motion;
    long before = -1, row = -1;  // the direction row held before it, the row it added
  };
  bool has_change_ = false;
  change change_{};
  std::vector<char> stick_;  // the keyboard's stick: directions held, oldest first
  struct pad_state {
    std::map<unsigned, bool> dpad;
    int x_axis = 0, y_axis = 0;
  };
  std::map<unsigned, pad_state> pads_;
};
