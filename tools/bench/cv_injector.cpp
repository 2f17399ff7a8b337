// cv_injector: feeds an X server a paced stream of synthetic input through
// XTest and records, on the monotonic clock, when each event was injected.
// The benchmarks match these times against the ones a receiver records.
//
// Event i of the stream:
//   mouse pattern: a move to mouse_position(i);
//   relative pattern: a relative move of one count, right and left in turn
//   (the mouse's own motion, which --raw-motion reads; the pointer stays);
//   mixed pattern: odd i a move to mouse_position(i); i % 4 == 0 a press of
//                  F12, i % 4 == 2 its release (F12 types no character, so
//                  it yields exactly one hook event each way).
// Positions cycle through a 1024 x 1024 square, so the (x, y) of a move
// names its index modulo 2^20.
//
// Output (with --times): one line per event, "index kind microseconds".
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "base/monotonic_clock.h"
#include "base/option_parser.h"

namespace {

const char *pattern = "mouse";
const char *times_path = nullptr;
int32_t rate = 1000;
int32_t count = 1000;
int32_t bare_server = 0;

void sleep_until_ns(uint64_t deadline_ns) {
  timespec ts;
  ts.tv_sec = static_cast<time_t>(deadline_ns / 1000000000u);
  ts.tv_nsec = static_cast<long>(deadline_ns % 1000000000u);
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
  }
}

struct injection {
  char kind;  // 'm' move, 'p' key press, 'r' key release
  uint64_t time_us;
};

}  // namespace

int main(int argc, char **argv) {
  const option_spec table[] = {
      {kind_bool, 'h', "help", nullptr, "show this help message and exit", help_and_exit, 0, no_negation},
      {kind_text, 'p', "pattern", &pattern, "mouse (moves only), relative (relative moves) or mixed (moves and F12 presses)", nullptr, 0,
       0},
      {kind_int, 'r', "rate", &rate, "events per second (0: as fast as the server takes them)", nullptr, 0,
       0},
      {kind_int, 'n', "count", &count, "number of events", nullptr, 0, 0},
      {kind_bool, 'b', "bare", &bare_server, "do not listen to the injected events as an application would",
       nullptr, 0, 0},
      {kind_text, 't', "times", &times_path, "file to write the injection times to", nullptr, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  const char *usage[] = {"cv_injector [options]", nullptr};
  option_parser parser;
  option_parser_init(&parser, table, usage, 0);
  option_parser_describe(&parser, "\nInjects paced synthetic input into the X server of $DISPLAY.", nullptr);
  option_parser_run(&parser, argc, const_cast<const char **>(argv));
  const bool mixed = std::strcmp(pattern, "mixed") == 0, relative = std::strcmp(pattern, "relative") == 0;
  if ((!mixed && !relative && std::strcmp(pattern, "mouse") != 0) || rate < 0 || count < 0) {
    std::fprintf(stderr, "cv_injector: pattern must be mouse, relative or mixed, rate and count not negative\n");
    return 2;
  }

  Display *display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "cv_injector: cannot open the X display\n");
    return 1;
  }
  int event_base, error_base, major, minor;
  if (!XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    std::fprintf(stderr, "cv_injector: the X server has no XTest extension\n");
    return 1;
  }
  // On a desktop the injected input reaches an application, and the output
  // the server owes it makes the server flush everything pending, the
  // record extension's buffered events among them. A bare server has no
  // such application: the injector plays it, listening on the root window
  // (which holds the focus), unless told not to.
  if (!bare_server)
    XSelectInput(display, DefaultRootWindow(display), KeyPressMask | KeyReleaseMask | PointerMotionMask);
  const KeyCode key = XKeysymToKeycode(display, XK_F12);
  std::vector<injection> injected;
  injected.reserve(static_cast<size_t>(count));

  const uint64_t period_ns = rate > 0 ? 1000000000u / static_cast<uint64_t>(rate) : 0;
  const uint64_t start_ns = monotonic_ns();
  for (int32_t i = 0; i < count; ++i) {
    if (period_ns) sleep_until_ns(start_ns + static_cast<uint64_t>(i) * period_ns);
    const uint64_t t = monotonic_ns() / 1000u;
    char kind = 'm';
    if (mixed && i % 2 == 0) {
      kind = i % 4 == 0 ? 'p' : 'r';
      XTestFakeKeyEvent(display, key, kind == 'p', CurrentTime);
    } else if (relative) {
      XTestFakeRelativeMotionEvent(display, i % 2 == 0 ? 1 : -1, 0, CurrentTime);
    } else {
      XTestFakeMotionEvent(display, -1, i % 1024, (i / 1024) % 1024, CurrentTime);
    }
    XFlush(display);
    injected.push_back({kind, t});
    while (XPending(display)) {
      XEvent delivered;
      XNextEvent(display, &delivered);
    }
    // Without replies Xlib never waits for the server; a round trip now and
    // then keeps the injector from running far ahead of what it takes.
    if (!period_ns && i % 256 == 255) XSync(display, False);
  }
  XSync(display, False);
  const double seconds = static_cast<double>(monotonic_ns() - start_ns) / 1e9;
  XCloseDisplay(display);

  if (times_path) {
    FILE *out = std::fopen(times_path, "w");
    if (!out) {
      std::fprintf(stderr, "cv_injector: cannot write %s\n", times_path);
      return 1;
    }
    for (size_t i = 0; i < injected.size(); ++i)
      std::fprintf(out, "%zu %c %llu\n", i, injected[i].kind,
                   static_cast<unsigned long long>(injected[i].time_us));
    std::fclose(out);
  }
  std::fprintf(stderr, "cv_injector: %d events in %.3f s (%.0f/s)\n", count, seconds,
               seconds > 0 ? count / seconds : 0.0);
  return 0;
}
