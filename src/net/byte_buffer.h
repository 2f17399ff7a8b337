// The growable byte array a batch is assembled in. Its storage only grows;
// clear() keeps it, so a buffer reused for every batch settles at the largest
// batch and then allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class byte_buffer {
 public:
  /** A buffer with storage for reserve bytes (none for 0). */
  explicit byte_buffer(uint64_t reserve = 0);
  byte_buffer(const byte_buffer &) = delete;
  byte_buffer &operator=(const byte_buffer &) = delete;
  ~byte_buffer();

  /** Forgets the contents; the storage stays. */
  void clear() { size_ = 0; }

  /**
   * Appends a value of fixed size n. When size + n reaches the capacity, the
   * storage first grows to size + 1.5 n.
   */
  void append_value(const void *value, uint64_t n);

  /**
   * Appends a run of n bytes of variable length. When size + n reaches the
   * capacity, the storage first grows to size + 2 n.
   */
  void append_bytes(const void *bytes, uint64_t n);

  const unsigned char *data() const { return data_; }
  uint64_t size() const { return size_; }
  uint64_t capacity() const { return capacity_; }

 private:
  void append(const void *bytes, uint64_t n, uint64_t grown_capacity);

  unsigned char *data_ = nullptr;
  uint64_t capacity_ = 0;
  uint64_t size_ = 0;
};
