// Where what the capture clients send goes once read: each sink in turn,
// in the order given (the printed lines, the overlay's pages, and what else
// wants the stream). A sink lives as long as the receiver.
#pragma once

#include <mongoose.h>

#include <cstdint>
#include <string>

#include "wire/batch_reader.h"

class batch_sink {
 public:
  virtual ~batch_sink() = default;

  /** A batch of client's, read whole. \returns null, or why client is to be dropped. */
  virtual const char *take(mg_connection *client, const batch_contents &contents, uint64_t received_us) = 0;

  /** A text message (another sender's), as it came. */
  virtual void text(mg_connection *, mg_str, uint64_t) {}

  /** A message of client's that is no batch; line says why (and is said already). */
  virtual void malformed(mg_connection *, const std::string &) {}

  /** client's connection closed. */
  virtual void closed(mg_connection *, uint64_t) {}
};
