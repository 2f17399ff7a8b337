#include "receiver/event_text.h"

#include <cinttypes>
#include <cstdio>

#include "base/text_escape.h"
#include "wire/describe.h"

std::string event_words(const batch_contents &contents, const batch_entry &entry) {
  std::string line;
  escape_for_terminal(line, contents.name);
  line += ": ";
  line += describe_kind(entry);
  line += ' ';
  line += describe(entry, describe_form::words);
  return line;
}

std::string event_json(const batch_contents &contents, const batch_entry &entry, uint64_t received_us,
                       unsigned long connection) {
  std::string object = "{\"client\":\"";
  escape_for_json(object, contents.name);
  object += '"';
  if (connection) object += ",\"connection\":" + std::to_string(connection);
  char tail[48];
  std::snprintf(tail, sizeof(tail), ",\"received_us\":%" PRIu64 "}", received_us);
  return object + ",\"event\":\"" + describe_kind(entry) + "\"," + describe(entry, describe_form::json) + tail;
}
