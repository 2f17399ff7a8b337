// libFuzzer target: the batch decoder must reject or accept any input
// without reading outside it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "wire/batch_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // A copy of exactly size bytes, so any read past the end is caught.
  std::vector<unsigned char> message(data, data + size);
  batch_contents contents;
  if (event_batch_read(message.data(), message.size(), contents) == nullptr) {
    for (const batch_entry &e : contents.entries) {
      volatile unsigned char sink = e.record[0];
      if (!e.descriptor.empty()) sink = static_cast<unsigned char>(e.descriptor.back());
      (void)sink;
    }
  }
  return 0;
}
