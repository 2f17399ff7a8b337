#include "control/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

void console_line(const char *level, const char *format, ...) {
  va_list args;
  va_start(args, format);
  flockfile(stdout);
  std::printf("%s: ", level);
  std::vprintf(format, args);
  std::fflush(stdout);
  funlockfile(stdout);
  va_end(args);
}

void console_fatal(const char *what) {
  std::fprintf(stderr, "error: %s\n", what);
  std::abort();
}
