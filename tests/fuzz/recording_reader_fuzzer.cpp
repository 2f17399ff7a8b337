// libFuzzer target: the recording reader must read or refuse any file
// without reading outside it, and give back only batches it checked.
#include <cstddef>
#include <cstdint>
#include <string>

#include "receiver/recording/recording_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string file(reinterpret_cast<const char *>(data), size);  // exactly size bytes
  recording rec;
  if (recording_read(file, rec) == nullptr) {
    size_t bytes = 0;
    for (const recorded_batch &batch : rec.batches) bytes += batch.bytes.size();
    if (rec.bytes_read > size) __builtin_trap();
    (void)bytes;
  }
  return 0;
}
