#include "receiver/clients/event_text.h"

#include "base/json_writer.h"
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
  std::string object;
  json_writer json(object);
  json.begin_object().key("client").value(contents.name);
  if (connection) json.key("connection").value(uint64_t{connection});
  json.key("event").value(describe_kind(entry)).members(describe(entry, describe_form::json));
  json.key("received_us").value(received_us).end_object();
  return object;
}
