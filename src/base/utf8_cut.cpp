#include "base/utf8_cut.h"

namespace {

bool is_continuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the sequence a lead byte begins; 0 for a byte that is not one.
size_t sequence_length(unsigned char byte) {
  if ((byte & 0xE0) == 0xC0) return 2;
  if ((byte & 0xF0) == 0xE0) return 3;
  if ((byte & 0xF8) == 0xF0) return 4;
  return 0;
}

}  // namespace

size_t utf8_cut(const char *text, size_t length, size_t max) {
  if (length <= max) return length;
  const auto *bytes = reinterpret_cast<const unsigned char *>(text);
  size_t lead = max;
  while (lead > 0 && max - lead < 3 && is_continuation(bytes[lead])) --lead;
  if (lead == max) return max;  // byte max begins a character
  return lead + sequence_length(bytes[lead]) > max ? lead : max;
}
