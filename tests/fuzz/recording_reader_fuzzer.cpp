// libFuzzer target: the recording reader must read or refuse any file
// without reading outside it, give back only batches it checked, and never
// hold more for one record than the largest batch a client can send: the
// input is read as a file, and as the coded body of one record, repeated
// so that it may decode to far more than that bound, sealed so that it
// passes the check. Any allocation past the bound fails the run.
#include <mongoose.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "receiver/recording/recording_format.h"
#include "wire/batch.h"

namespace {

void read_all(std::string_view file) {
  recording_reader reader;
  if (reader.open_bytes(file)) return;
  recorded_batch batch;
  while (reader.next(batch))
    if (batch.bytes.size() > recording_batch_max) __builtin_trap();
  if (reader.bytes_read() > file.size()) __builtin_trap();
}

void put_varint(std::string &out, uint64_t value) {
  for (; value >= 0x80; value >>= 7) out += static_cast<char>(0x80 | (value & 0x7f));
  out += static_cast<char>(value);
}

}  // namespace

// Any allocation past what one record may cost (its batch, with the room a
// growing string takes) ends the run as a crash: libFuzzer's own limit.
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
  static std::vector<char *> args(*argv, *argv + *argc);
  static std::string limit = "-malloc_limit_mb=" + std::to_string((2 * recording_batch_max >> 20) + 1);
  args.insert(args.begin() + 1, limit.data());
  args.push_back(nullptr);
  *argc = static_cast<int>(args.size() - 1);
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string input(reinterpret_cast<const char *>(data), size);  // exactly size bytes
  read_all(input);
  // The input as one record's body, 256 times over.
  std::string coded;
  for (int i = 0; i < 256; ++i) coded += input;
  std::string file = recording_header_bytes({1, 2, "127.0.0.1:1", std::string(batch_name_size, 'n')});
  const size_t from = file.size();
  put_varint(file, 5);
  put_varint(file, static_cast<uint64_t>(coded.size()) << 2);
  file += coded;
  const uint32_t crc = mg_crc32(0, file.data() + from, file.size() - from);
  for (int i = 0; i < 4; ++i) file += static_cast<char>((crc >> (8 * i)) & 0xff);
  read_all(file);
  return 0;
}
