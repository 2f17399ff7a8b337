/*
 * Puts batch messages together by hand and checks that event_batch_read takes them apart, or says
 * what is wrong with them. A message is a 64-byte name block followed by entries: tag 0x00 with a
 * 24-byte record, or tag 0x01 with a 128-byte one. A gamepad-added entry goes on with a length
 * byte and that many bytes of descriptor. The reader returns null for a good message and the
 * reason for a bad one.
 */
#include "wire/batch_reader.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

bytes message_with(std::initializer_list<bytes> entries) {
  bytes m(64, 0);
  std::memcpy(m.data(), "bob", 3);
  for (const auto &e : entries) m.insert(m.end(), e.begin(), e.end());
  return m;
}

bytes input_entry(unsigned char fill) {
  bytes e(25, fill);
  e[0] = 0x00;
  return e;
}

// The event type fills the first four bytes of the record. Only an added event gets a descriptor,
// and with_length = false leaves out even its length byte, to make a message that breaks off
// there.
bytes gamepad_entry(uint32_t type, std::string descriptor = "", bool with_length = true) {
  bytes e(129, 0);
  e[0] = 0x01;
  std::memcpy(e.data() + 1, &type, 4);
  if (type == SDL_EVENT_GAMEPAD_ADDED && with_length) {
    e.push_back(static_cast<unsigned char>(descriptor.size()));
    e.insert(e.end(), descriptor.begin(), descriptor.end());
  }
  return e;
}

TEST(EventBatchReader, ReadsNameAndEntriesInOrder) {
  const bytes m =
      message_with({input_entry(7), gamepad_entry(SDL_EVENT_GAMEPAD_ADDED, "Pad - PS4 Controller"),
                    gamepad_entry(SDL_EVENT_GAMEPAD_BUTTON_DOWN)});
  batch_contents c;
  ASSERT_EQ(event_batch_read(m.data(), m.size(), c), nullptr);
  EXPECT_EQ(c.name, "bob");
  ASSERT_EQ(c.entries.size(), 3u);
  EXPECT_EQ(c.entries[0].tag, 0x00);
  // The record points into the message itself, just past the name block and the tag (64 + 1), so
  // the message must outlive the contents read from it.
  EXPECT_EQ(c.entries[0].record, m.data() + 65);
  EXPECT_EQ(c.entries[1].descriptor, "Pad - PS4 Controller");
  EXPECT_EQ(c.entries[2].tag, 0x01);
  EXPECT_TRUE(c.entries[2].descriptor.empty());
}

TEST(EventBatchReader, FullNameBlockHas64Bytes) {
  bytes m = message_with({input_entry(0)});
  // With all 64 bytes in use the block has no zero to end the name.
  std::memset(m.data(), 'x', 64);
  batch_contents c;
  ASSERT_EQ(event_batch_read(m.data(), m.size(), c), nullptr);
  EXPECT_EQ(c.name.size(), 64u);
}

TEST(EventBatchReader, RejectsMalformedMessages) {
  bytes added = message_with({gamepad_entry(SDL_EVENT_GAMEPAD_ADDED, "abc")});
  added.pop_back();  // descriptor one byte short
  // The short records each lack one byte: 24 bytes are a tag and 23 of 24, and 128 are a tag and
  // 127 of 128.
  const std::pair<bytes, std::string> cases[] = {
      {bytes(63, 0), "message shorter than the 64-byte name block"},
      {message_with({}), "message holds no entry"},
      {message_with({{0x02}}), "unknown entry tag"},
      {message_with({bytes(24, 0)}), "input record cut short"},
      {message_with({bytes(128, 1)}), "gamepad record cut short"},
      {message_with({gamepad_entry(SDL_EVENT_GAMEPAD_ADDED, "", false)}),
       "gamepad descriptor length missing"},
      {added, "gamepad descriptor runs past the end"},
  };
  for (const auto &[m, reason] : cases) {
    batch_contents c;
    const char *problem = event_batch_read(m.data(), m.size(), c);
    ASSERT_NE(problem, nullptr) << reason;
    EXPECT_EQ(std::string(problem), reason);
  }
}

}  // namespace
