/*
 * Checks how a byte_buffer grows, by exact capacities. All of them fit one rule: once the size
 * plus the new bytes reaches the capacity, append_value grows to the old size plus one and a half
 * times the new bytes, and append_bytes to the old size plus twice the new bytes. So 64 zeros in
 * an empty buffer give 96.
 */
#include "net/byte_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

const std::vector<unsigned char> zeros(200, 0);

TEST(ByteBuffer, DefaultHasNoStorageAndNameBlockGrowsItTo96) {
  byte_buffer buffer;
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.capacity(), 0u);
  buffer.append_value(zeros.data(), 64);
  EXPECT_EQ(buffer.capacity(), 96u);
  EXPECT_EQ(buffer.size(), 64u);

  byte_buffer exactly64(64);
  exactly64.append_value(zeros.data(), 64);
  EXPECT_EQ(exactly64.capacity(), 96u);
}

TEST(ByteBuffer, TenthInputRecordGrows299To326) {
  byte_buffer buffer(299);
  const unsigned char tag = 0;
  buffer.append_value(zeros.data(), 64);
  for (int i = 0; i < 9; ++i) {
    buffer.append_value(&tag, 1);
    buffer.append_value(zeros.data(), 24);
  }
  // 64 + 9 * 25 = 289. The tenth tag makes 290, still under 299, but its 24 bytes would make 314,
  // so the buffer grows to 290 + 36 = 326.
  EXPECT_EQ(buffer.size(), 289u);
  EXPECT_EQ(buffer.capacity(), 299u);
  buffer.append_value(&tag, 1);
  EXPECT_EQ(buffer.capacity(), 299u);
  buffer.append_value(zeros.data(), 24);
  EXPECT_EQ(buffer.capacity(), 326u);
}

TEST(ByteBuffer, SecondGamepadRecordGrowsTo386) {
  byte_buffer buffer(299);
  const unsigned char tag = 1;
  buffer.append_value(zeros.data(), 64);
  buffer.append_value(&tag, 1);
  buffer.append_value(zeros.data(), 128);
  EXPECT_EQ(buffer.capacity(), 299u);
  buffer.append_value(&tag, 1);
  buffer.append_value(zeros.data(), 128);
  // The first record ends at 193 and the second tag at 194; 194 + 128 passes 299, hence 194 + 192
  // = 386.
  EXPECT_EQ(buffer.capacity(), 386u);
}

TEST(ByteBuffer, ExactFitStillGrowsAndBytesGrowByTwice) {
  byte_buffer buffer(100);
  buffer.append_value(zeros.data(), 76);
  buffer.append_value(zeros.data(), 24);  // 76 + 24 == 100
  EXPECT_EQ(buffer.capacity(), 112u);

  byte_buffer text(10);
  text.append_bytes("abcdefghij", 10);
  EXPECT_EQ(text.capacity(), 20u);
}

TEST(ByteBuffer, ClearKeepsStorageAndContentsSurviveGrowth) {
  byte_buffer buffer(4);
  buffer.append_bytes("abc", 3);
  buffer.append_bytes("defgh", 5);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(buffer.data()), buffer.size()), "abcdefgh");
  const uint64_t capacity = buffer.capacity();
  buffer.clear();
  EXPECT_EQ(buffer.size(), 0u);
  EXPECT_EQ(buffer.capacity(), capacity);
}

}  // namespace
