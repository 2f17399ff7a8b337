#include "net/event_batch.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "capture/event_queue.h"
#include "control/settings.h"
#include "virtual_gamepad.h"
#include "wire/batch_reader.h"

namespace {

using bytes = std::vector<unsigned char>;

// An input entry as the wire has it: tag 0x00, then the 24-byte record.
void append_entry(bytes &out, const input_record &r) {
  out.push_back(0x00);
  out.insert(out.end(), r.bytes, r.bytes + 24);
}

// A gamepad entry: tag 0x01, then the 128-byte record.
void append_entry(bytes &out, const gamepad_record &r) {
  out.push_back(0x01);
  out.insert(out.end(), r.bytes, r.bytes + 128);
}

class EventBatch : public testing::Test {
 protected:
  void SetUp() override {
    client_config = {};
    std::memcpy(client_config.name, "bob", 3);
    // Drained into nothing, because a test may leave records behind: the one on disabled capture
    // ends with a gamepad record still queued.
    input_event_queue.drain([](const input_record &) {});
    gamepad_event_queue.drain([](const gamepad_record &) {});
  }
  void TearDown() override { client_config = {}; }

  static input_record key_record(uint8_t seed) {
    input_record r;
    // Neighbouring bytes differ, so a copy that is shifted or cut short shows up in the
    // comparison.
    for (size_t i = 0; i < sizeof(r.bytes); ++i) r.bytes[i] = static_cast<unsigned char>(seed + i);
    return r;
  }
  static gamepad_record pad_record(uint32_t type, uint32_t which, uint8_t seed) {
    gamepad_record r;
    for (size_t i = 0; i < sizeof(r.bytes); ++i) r.bytes[i] = static_cast<unsigned char>(seed + i);
    // An SDL event begins with its type, and the gamepad id sits at offset 16, after the reserved
    // field and the 8-byte timestamp. Both overwrite the pattern.
    std::memcpy(r.bytes, &type, 4);
    std::memcpy(r.bytes + 16, &which, 4);
    return r;
  }
  static bytes contents(const byte_buffer &buffer) {
    return bytes(buffer.data(), buffer.data() + buffer.size());
  }
  static bytes name_block(const char *name) {
    bytes block(64, 0);
    std::memcpy(block.data(), name, std::min<size_t>(std::strlen(name), 64));
    return block;
  }
};

TEST_F(EventBatch, EmptyQueuesGiveFalseAndOnlyTheNameBlock) {
  client_config.keyboard = client_config.mouse = client_config.gamepad = 1;
  byte_buffer buffer(299);
  // The name block is written even when there is nothing to send, so the result, not the buffer's
  // size, tells whether there are events.
  EXPECT_FALSE(build_event_batch(buffer));
  EXPECT_EQ(contents(buffer), name_block("bob"));
}

TEST_F(EventBatch, OneKeyboardEventIs89Bytes) {
  client_config.keyboard = 1;
  const input_record r = key_record(10);
  input_event_queue.push(r);
  byte_buffer buffer(299);
  ASSERT_TRUE(build_event_batch(buffer));
  bytes expected = name_block("bob");
  append_entry(expected, r);
  EXPECT_EQ(contents(buffer), expected);
  // 64 for the name, 1 for the tag and 24 for the record.
  EXPECT_EQ(buffer.size(), 89u);
}

TEST_F(EventBatch, OneButtonEventIs193BytesAndInputComesFirst) {
  client_config.mouse = 1;
  client_config.gamepad = 1;
  const gamepad_record pad = pad_record(SDL_EVENT_GAMEPAD_BUTTON_DOWN, 7, 3);
  const input_record key = key_record(50);
  gamepad_event_queue.push(pad);  // happened first, still sent second
  input_event_queue.push(key);
  byte_buffer buffer(299);
  ASSERT_TRUE(build_event_batch(buffer));
  bytes expected = name_block("bob");
  append_entry(expected, key);
  append_entry(expected, pad);
  EXPECT_EQ(contents(buffer), expected);
  EXPECT_EQ(buffer.size(), 64u + 25 + 129);
}

TEST_F(EventBatch, QueueOfDisabledCaptureIsNeitherReadNorEmptied) {
  client_config.gamepad = 1;
  input_event_queue.push(key_record(1));
  byte_buffer buffer(299);
  EXPECT_FALSE(build_event_batch(buffer));
  EXPECT_EQ(input_event_queue.count(), 1u);

  // The reset turns gamepad capture off and clears the name, which is set again. Now the roles are
  // swapped: the key record left waiting above is sent, and the new gamepad record stays in its
  // queue.
  client_config = {};
  std::memcpy(client_config.name, "bob", 3);
  client_config.keyboard = 1;
  gamepad_event_queue.push(pad_record(SDL_EVENT_GAMEPAD_AXIS_MOTION, 1, 0));
  EXPECT_TRUE(build_event_batch(buffer));
  EXPECT_EQ(gamepad_event_queue.count(), 1u);
  EXPECT_EQ(input_event_queue.count(), 0u);
}

TEST_F(EventBatch, NameBlockOf64BytesHasNoZero) {
  client_config.keyboard = 1;
  const std::string name(64, 'n');
  std::memcpy(client_config.name, name.data(), 64);
  input_event_queue.push(key_record(0));
  // Starts without storage, unlike the buffers of 299 above, so building the batch has to grow it.
  byte_buffer buffer;
  build_event_batch(buffer);
  EXPECT_EQ(bytes(buffer.data(), buffer.data() + 64), bytes(name.begin(), name.end()));
}

TEST(GamepadTypeLabel, Table) {
  // Types 0 and 1 share a label, as do the three Joy-Con types 8 to 10. Numbers the table does not
  // name, here 11, 255 and -1, get the general "Game Controller".
  const std::pair<int, const char *> cases[] = {
      {0, "Virtual Game Controller"},  {1, "Virtual Game Controller"},
      {2, "XBox 360 Controller"},      {3, "XBox One Controller"},
      {4, "PS3 Controller"},           {5, "PS4 Controller"},
      {6, "PS5 Controller"},           {7, "Nintendo Switch Pro Controller"},
      {8, "Nintendo Switch Joy-Con"},  {9, "Nintendo Switch Joy-Con"},
      {10, "Nintendo Switch Joy-Con"}, {11, "Game Controller"},
      {255, "Game Controller"},        {-1, "Game Controller"},
  };
  for (const auto &[type, label] : cases)
    EXPECT_STREQ(gamepad_type_label(static_cast<SDL_GamepadType>(type)), label) << type;
}

// A real SDL with a virtual gamepad for the descriptor's look-ups.
class EventBatchWithSdl : public EventBatch {
 protected:
  void SetUp() override {
    EventBatch::SetUp();
    // If this fails, the test body is skipped but TearDown still runs.
    ASSERT_TRUE(SDL_Init(SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD)) << SDL_GetError();
  }
  void TearDown() override {
    // Also removes the virtual gamepads, which the tests attach and never detach.
    SDL_Quit();
    EventBatch::TearDown();
  }
};

TEST_F(EventBatchWithSdl, AddedEventCarriesTheDescriptor) {
  const SDL_JoystickID id = attach_virtual_gamepad("Pad", 0x054c, 0x09cc);  // a PS4 pad's ids
  ASSERT_NE(id, 0u);
  client_config.gamepad = 1;
  // The record must carry the id of the attached pad, as the descriptor is looked up by it.
  const gamepad_record added = pad_record(SDL_EVENT_GAMEPAD_ADDED, id, 9);
  gamepad_event_queue.push(added);
  byte_buffer buffer(299);
  ASSERT_TRUE(build_event_batch(buffer));
  bytes expected = name_block("bob");
  append_entry(expected, added);
  const std::string text = "Pad - PS4 Controller";
  // The length byte: 3 for "Pad", 3 for " - " and 14 for the label. The whole message is then 64 +
  // 129 + 1 + 20 = 214 bytes.
  expected.push_back(20);
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(contents(buffer), expected);
  EXPECT_EQ(buffer.size(), 214u);
}

TEST_F(EventBatchWithSdl, UnknownGamepadHasAnEmptyName) {
  // No gamepad has this id, so the name is empty and the label is that of type 0; the separator
  // stays.
  EXPECT_EQ(gamepad_descriptor(4242), " - Virtual Game Controller");
}

TEST_F(EventBatchWithSdl, LongNamesAreCutAtACharacterBoundary) {
  // Grown to 300 bytes, more than the 255 that the descriptor's single length byte can state.
  std::string name;
  while (name.size() < 300) name += "\xC3\xA9";  // é, two bytes each
  const SDL_JoystickID id = attach_virtual_gamepad(name.c_str(), 0x054c, 0x09cc);
  ASSERT_NE(id, 0u);
  const std::string descriptor = gamepad_descriptor(id);
  EXPECT_LE(descriptor.size(), 255u);
  // With " - PS4 Controller" the whole would be 317 bytes. A cut at 255 falls inside the 128th é,
  // so that one must go entirely, which leaves an even number of bytes.
  EXPECT_EQ(descriptor.size() % 2, 0u) << "no é split in half";
  EXPECT_EQ(descriptor.substr(0, 4), "\xC3\xA9\xC3\xA9");

  client_config.gamepad = 1;
  gamepad_event_queue.push(pad_record(SDL_EVENT_GAMEPAD_ADDED, id, 0));
  byte_buffer buffer;
  build_event_batch(buffer);
  // Reading the batch back shows that the length byte agrees with the shortened descriptor;
  // otherwise the reader would report a problem or return other text.
  batch_contents read;
  ASSERT_EQ(event_batch_read(buffer.data(), buffer.size(), read), nullptr);
  ASSERT_EQ(read.entries.size(), 1u);
  EXPECT_EQ(read.entries[0].descriptor, descriptor);
}

// --raw-motion: the mouse's own motion a cycle took is one record (two where
// the sum is past 16 bits) in the place of the last, what came between it
// kept in its order; without the option every record is sent as it came.
TEST_F(EventBatch, TheMousesOwnMotionOfACycleIsSummedIntoTheLastsPlace) {
  const auto record = [](uint16_t type, int16_t x, int16_t y, uint64_t time) {
    input_record r{};
    write_field(r, input_field::type, type);
    write_field(r, input_field::x, x);
    write_field(r, input_field::y, y);
    write_field(r, input_field::time, time);
    return r;
  };
  const input_record taken[] = {record(input_mouse_moved_relative, 20000, 3, 1), record(input_mouse_moved, 5, 5, 2),
                                record(input_mouse_moved_relative, 20000, -1, 3),
                                record(input_mouse_pressed, 0, 0, 4)};
  for (const bool raw : {true, false}) {
    client_config.mouse = 1;
    client_config.raw_motion = raw;
    for (const input_record &r : taken) input_event_queue.push(r);
    byte_buffer buffer;
    ASSERT_TRUE(build_event_batch(buffer));
    batch_contents read;
    ASSERT_EQ(event_batch_read(buffer.data(), buffer.size(), read), nullptr);
    std::vector<std::string> sent;
    for (const batch_entry &e : read.entries)
      sent.push_back(std::to_string(read_field(e.record, input_field::type)) + " " +
                     std::to_string(read_field(e.record, input_field::x)) + "," +
                     std::to_string(read_field(e.record, input_field::y)) + " @" +
                     std::to_string(read_field(e.record, input_field::time)));
    if (raw)
      EXPECT_EQ(sent, (std::vector<std::string>{"11 5,5 @2", "12 32767,2 @3", "12 7233,0 @3", "7 0,0 @4"}));
    else
      EXPECT_EQ(sent, (std::vector<std::string>{"12 20000,3 @1", "11 5,5 @2", "12 20000,-1 @3", "7 0,0 @4"}));
  }
}

}  // namespace
