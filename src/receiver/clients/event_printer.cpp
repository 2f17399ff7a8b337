#include "receiver/clients/event_printer.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "base/text_escape.h"
#include "receiver/clients/event_text.h"

const char *event_printer::take(const batch_from &, const batch_contents &contents, uint64_t received_us) {
  for (const batch_entry &entry : contents.entries) {
    const std::string line = json_ ? event_json(contents, entry, received_us) : event_words(contents, entry);
    std::printf("%s\n", line.c_str());
  }
  std::fflush(stdout);
  return nullptr;
}

void event_printer::text(const batch_from &, mg_str text, uint64_t received_us) {
  std::string body;
  if (json_)
    escape_for_json(body, std::string_view(text.buf, text.len));
  else
    escape_for_terminal(body, std::string_view(text.buf, text.len));
  if (json_)
    std::printf("{\"event\":\"text\",\"text\":\"%s\",\"received_us\":%" PRIu64 "}\n", body.c_str(),
                received_us);
  else
    std::printf("text %s\n", body.c_str());
  std::fflush(stdout);
}
