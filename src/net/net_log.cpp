#include "net/net_log.h"

#include <cstring>

#include "control/console.h"

namespace {

struct log_record {
  char text[1024];
  size_t length = 0;
};

thread_local log_record pending;

}  // namespace

void net_log_sink(const char *text, size_t length, void *) {
  if (length == 0 || (length == 1 && text[0] == '\n')) return;
  console_line(level_info, "%.*s\n", static_cast<int>(length), text);
}

void net_log_char(char c, void *user) {
  if (c == '\n') {
    size_t length = pending.length;
    if (length > 0 && pending.text[length - 1] == '\r') --length;
    net_log_sink(pending.text, length, user);
    pending.length = 0;
    return;
  }
  if (pending.length == sizeof(pending.text)) {
    net_log_sink(pending.text, pending.length, user);
    pending.length = 0;
  }
  pending.text[pending.length++] = c;
}
