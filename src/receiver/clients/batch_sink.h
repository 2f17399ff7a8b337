// Where what the capture clients send goes once read: each sink in turn,
// in the order given (the printed lines, the overlay's pages, and what else
// wants the stream). A sink lives as long as the receiver.
#pragma once

#include <mongoose.h>

#include <cstdint>
#include <string>

#include "wire/batch_reader.h"

/** Whose a batch is: a capture connection's, or a recording's played back. */
struct batch_from {
  mg_mgr *manager;   // the receiver's
  unsigned long id;  // the connection's id (a played-back recording's is one no connection has)
  std::string peer;  // address:port, as the lines name it
};

class batch_sink {
 public:
  virtual ~batch_sink() = default;

  /** A batch, read whole. \returns null, or why its client is to be dropped. */
  virtual const char *take(const batch_from &from, const batch_contents &contents, uint64_t received_us) = 0;

  /** A text message (another sender's), as it came. */
  virtual void text(const batch_from &, mg_str, uint64_t) {}

  /** A message of a client's that is no batch; line says why (and is said already). */
  virtual void malformed(const batch_from &, const std::string &) {}

  /** The client's connection closed (or its recording ended). */
  virtual void closed(const batch_from &, uint64_t) {}

  /** What is played back starts again from its beginning: what was counted of it is forgotten. */
  virtual void rewound() {}

  /** A batch sought past: taken into what is held and counted, shown to no one. */
  virtual void passed(const batch_from &, const batch_contents &, uint64_t) {}

  /** After a seek: what from holds now is told anew, in place of what was shown of it. */
  virtual void restated(const batch_from &, uint64_t) {}

  /** What is played back of from goes at speed times as recorded, or stands (playing unset). */
  virtual void paced(const batch_from &, double, bool, uint64_t) {}
};
