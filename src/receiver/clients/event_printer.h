// The receiver's own sink: one line per event on standard output, in words
// or as a JSON object (--json); another sender's text as it came.
#pragma once

#include "receiver/clients/batch_sink.h"

class event_printer : public batch_sink {
 public:
  explicit event_printer(bool json) : json_(json) {}
  const char *take(const batch_from &from, const batch_contents &contents, uint64_t received_us) override;
  void text(const batch_from &from, mg_str text, uint64_t received_us) override;

 private:
  bool json_;
};
