#include "wire/batch_reader.h"

#include <cstring>

#include "wire/batch.h"

const char *event_batch_read(const unsigned char *data, size_t size, batch_contents &contents) {
  contents.entries.clear();
  contents.name = {};
  contents.bytes = {reinterpret_cast<const char *>(data), size};
  if (size < batch_name_size) return "message shorter than the 64-byte name block";
  const void *zero = std::memchr(data, 0, batch_name_size);
  const size_t name_length =
      zero ? static_cast<size_t>(static_cast<const unsigned char *>(zero) - data) : batch_name_size;
  contents.name = {reinterpret_cast<const char *>(data), name_length};
  if (size == batch_name_size) return "message holds no entry";

  size_t at = batch_name_size;
  while (at < size) {
    const unsigned char tag = data[at++];
    const size_t left = size - at;
    if (tag == batch_tag_input) {
      if (left < sizeof(input_record)) return "input record cut short";
      contents.entries.push_back({tag, data + at, {}});
      at += sizeof(input_record);
    } else if (tag == batch_tag_gamepad) {
      if (left < sizeof(gamepad_record)) return "gamepad record cut short";
      batch_entry entry{tag, data + at, {}};
      at += sizeof(gamepad_record);
      if (read_field(entry.record, gamepad_field::type) == gamepad_event_added) {
        if (at >= size) return "gamepad descriptor length missing";
        const size_t length = data[at++];
        if (size - at < length) return "gamepad descriptor runs past the end";
        entry.descriptor = {reinterpret_cast<const char *>(data + at), length};
        at += length;
      }
      contents.entries.push_back(entry);
    } else {
      return "unknown entry tag";
    }
  }
  return nullptr;
}
