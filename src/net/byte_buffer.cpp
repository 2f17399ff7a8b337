#include "net/byte_buffer.h"

#include <cstdlib>
#include <cstring>

#include "base/console.h"

byte_buffer::byte_buffer(uint64_t reserve) {
  if (reserve == 0) return;
  data_ = static_cast<unsigned char *>(std::malloc(reserve));
  if (!data_) console_fatal("out of memory for the batch buffer");
  capacity_ = reserve;
}

byte_buffer::~byte_buffer() { std::free(data_); }

void byte_buffer::append_value(const void *value, uint64_t n) {
  append(value, n, static_cast<uint64_t>(static_cast<double>(size_) + 1.5 * static_cast<double>(n)));
}

void byte_buffer::append_bytes(const void *bytes, uint64_t n) { append(bytes, n, size_ + 2 * n); }

void byte_buffer::append(const void *bytes, uint64_t n, uint64_t grown_capacity) {
  if (size_ + n >= capacity_) {
    auto *grown = static_cast<unsigned char *>(std::realloc(data_, grown_capacity));
    if (!grown) console_fatal("out of memory for the batch buffer");
    data_ = grown;
    capacity_ = grown_capacity;
  }
  if (n) std::memcpy(data_ + size_, bytes, n);
  size_ += n;
}
