/*
 * Gathers log characters into records and prints each on the console, counting repeats instead of
 * printing them. net_log_char fills pending up to a line end or a full buffer; print_record then
 * compares the record with last and either counts it or prints it. The state is per thread, so
 * net_log_flush reports the calling thread's repeats only.
 */
#include "net/net_log.h"

#include <cstring>
#include <string_view>

#include "base/console.h"

namespace {

struct log_record {
  char text[1024];
  size_t length = 0;
};

// The record being gathered, and the last one printed with how often it
// came again since. Each thread logs on its own.
thread_local log_record pending;
thread_local log_record last;
thread_local unsigned long repeats = 0;

// A record's text without its first word, mongoose's time stamp.
std::string_view without_time(const char *text, size_t length) {
  const std::string_view record(text, length);
  // The space stays in the result: "1a2 msg" gives " msg". A record without a space is compared
  // whole.
  const size_t space = record.find(' ');
  return space == std::string_view::npos ? record : record.substr(space);
}

void print_record(const char *text, size_t length, void *user) {
  if (length > 0 && without_time(text, length) == without_time(last.text, last.length)) {
    ++repeats;
    return;
  }
  // Must come before the copy: it reports the old record's repeats ahead of the new text, and it
  // clears last.
  net_log_flush();
  std::memcpy(last.text, text, length);
  last.length = length;
  net_log_sink(text, length, user);
}

}  // namespace

void net_log_sink(const char *text, size_t length, void *) {
  if (length == 0 || (length == 1 && text[0] == '\n')) return;
  console_line(level_info, "%.*s\n", static_cast<int>(length), text);
}

void net_log_char(char c, void *user) {
  if (c == '\n') {
    size_t length = pending.length;
    if (length > 0 && pending.text[length - 1] == '\r') --length;
    print_record(pending.text, length, user);
    pending.length = 0;
    return;
  }
  // A full buffer is printed as a record of its own, which makes room for the store below.
  if (pending.length == sizeof(pending.text)) {
    print_record(pending.text, pending.length, user);
    pending.length = 0;
  }
  pending.text[pending.length++] = c;
}

void net_log_flush() {
  if (repeats == 1) console_line(level_info, "mongoose's last message came once more\n");
  if (repeats > 1) console_line(level_info, "mongoose's last message came %lu more times\n", repeats);
  repeats = 0;
  // With last empty, the same record is printed in full the next time instead of being counted.
  last.length = 0;
}
