#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

void console_line(const char *level, const char *format, ...) {
  // The whole line is formatted first and written with one call, which the
  // C library does under the stream's lock: lines from different threads,
  // and the hook library's own writes, never interleave.
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  const int prefix = std::snprintf(small, sizeof(small), "%s: ", level);
  const int body = std::vsnprintf(small + prefix, sizeof(small) - static_cast<size_t>(prefix), format, args);
  va_end(args);
  if (body >= 0 && static_cast<size_t>(prefix + body) < sizeof(small)) {
    std::fputs(small, stdout);
  } else if (body >= 0) {
    std::string line(static_cast<size_t>(prefix + body) + 1, '\0');
    std::snprintf(line.data(), line.size(), "%s: ", level);
    std::vsnprintf(line.data() + prefix, line.size() - static_cast<size_t>(prefix), format, again);
    std::fputs(line.c_str(), stdout);
  }
  va_end(again);
  std::fflush(stdout);
}

void console_fatal(const char *what) {
  std::fprintf(stderr, "error: %s\n", what);
  std::abort();
}
