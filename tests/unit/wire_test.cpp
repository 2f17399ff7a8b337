// The wire format as both ends use it: the documented layout, the key
// names, a batch written and read back, and each kind of event described.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wire/batch.h"
#include "wire/batch_reader.h"
#include "wire/describe.h"
#include "wire/keys.h"
#include "wire/records.h"

namespace {

// A batch in a plain string, the way a tool or a test writes one.
struct string_buffer {
  // Both calls append to this one string, so the writers' output lies in call order and can be
  // measured and parsed as one block.
  std::string bytes;
  void append_value(const void *value, size_t n) { bytes.append(static_cast<const char *>(value), n); }
  void append_bytes(const void *value, size_t n) { append_value(value, n); }
};

TEST(Wire, FieldsSitWhereTheProtocolPutsThem) {
  // docs/protocol.md, the input record and the gamepad record.
  EXPECT_EQ(input_field::time.offset, 0u);
  EXPECT_EQ(input_field::mask.offset, 8u);
  EXPECT_EQ(input_field::type.offset, 12u);
  EXPECT_EQ(input_field::keycode.offset, 14u);
  EXPECT_EQ(input_field::rawcode.offset, 16u);
  // keychar and x both start at byte 18, and y and delta both at byte 20. The event type decides
  // which reading holds, so a record carries one of each pair, and writing the second overwrites
  // the first.
  EXPECT_EQ(input_field::keychar.offset, 18u);
  EXPECT_EQ(input_field::x.offset, 18u);
  EXPECT_EQ(input_field::y.offset, 20u);
  EXPECT_EQ(input_field::delta.offset, 20u);
  EXPECT_EQ(input_field::scroll.offset, 22u);
  EXPECT_EQ(input_field::direction.offset, 23u);
  EXPECT_EQ(gamepad_field::which.offset, 16u);
  EXPECT_EQ(gamepad_field::button.offset, 20u);
  EXPECT_EQ(gamepad_field::down.offset, 21u);
  EXPECT_EQ(gamepad_field::value.offset, 24u);
  input_record r{};
  // Four different byte values, so no other byte order passes: the lowest, 0x04, lands at offset 8
  // and the highest, 0x01, at 8 + 3 = 11.
  write_field(r, input_field::mask, 0x01020304u);
  EXPECT_EQ(r.bytes[8], 0x04) << "little-endian";
  EXPECT_EQ(r.bytes[11], 0x01);
}

TEST(Wire, KeyNamesOfTheDocumentedCodes) {
  // The ends of runs are sampled because a name dropped or inserted inside a run would shift its
  // last code: F1 to F24 fill 0x02 to 0x19, 24 codes, and A to Z fill 0x30 to 0x49, 26 codes.
  // 0x1A, just past F24, has no name.
  const std::pair<uint16_t, const char *> cases[] = {
      {0x01, "ESCAPE"}, {0x02, "F1"},      {0x19, "F24"},    {0x20, "BACK_QUOTE"}, {0x2A, "0"},
      {0x30, "A"},      {0x49, "Z"},       {0x4F, "ENTER"},  {0x53, "SPACE"},      {0x6B, "UP"},
      {0x7A, "KP_0"},   {0x90, "SHIFT_L"}, {0x97, "META_R"}, {0xD2, "JP_COMMA"},   {0x00, nullptr},
      {0x1A, nullptr},  {0xFFFF, nullptr},
  };
  // EXPECT_STREQ takes a null pointer as equal only to another null, so the nameless codes fit the
  // same table.
  for (const auto &[code, name] : cases) EXPECT_STREQ(wire_key_name(code), name) << std::hex << code;
  EXPECT_EQ(wire_key_A, 0x30);
}

// The fixed time, rawcode and keychar come back in the expected text of the released key: 12, 0x61
// as 97 and 0xFFFF as 65535. The mask stays zero from the initializer.
input_record key(input_event_type type, uint16_t code) {
  input_record r{};
  write_field(r, input_field::time, 12);
  write_field(r, input_field::type, type);
  write_field(r, input_field::keycode, code);
  write_field(r, input_field::rawcode, 0x61);
  write_field(r, input_field::keychar, 0xFFFF);
  return r;
}

gamepad_record pad(gamepad_event_type type, uint32_t which) {
  gamepad_record r{};
  write_field(r, gamepad_field::type, type);
  write_field(r, gamepad_field::which, which);
  return r;
}

TEST(Wire, ABatchWrittenIsReadBackWhole) {
  string_buffer buffer;
  batch_write_name(buffer, "desk");
  batch_write_input(buffer, key(input_key_pressed, wire_key_A));
  // The callback gets the record's id: 'a' + 7 is 'h', so the letter read back shows that the
  // right pad was asked about.
  batch_write_gamepad(buffer, pad(gamepad_event_added, 7), [](uint32_t which) {
    return std::string(300, static_cast<char>('a' + which));  // over the 255 a length byte holds
  });
  // The writer must not call this for a removal; a call fails the test even if the bytes come out
  // right.
  batch_write_gamepad(buffer, pad(gamepad_event_removed, 7), [](uint32_t) -> std::string {
    ADD_FAILURE() << "a removal has no descriptor";
    return {};
  });
  // The name takes a fixed 64 bytes however short it is; the input record adds 25, each gamepad
  // record 129, and the added pad also a length byte and 255 descriptor bytes, 603 in all. The
  // removal carries neither length nor descriptor.
  ASSERT_EQ(buffer.bytes.size(), 64 + 25 + 129 + 1 + 255 + 129);

  batch_contents contents;
  const auto *data = reinterpret_cast<const unsigned char *>(buffer.bytes.data());
  // Null means the batch was read. The asserts here and on the count stop the test before it
  // indexes entries that may not exist.
  ASSERT_EQ(event_batch_read(data, buffer.bytes.size(), contents), nullptr);
  EXPECT_EQ(contents.name, "desk");
  ASSERT_EQ(contents.entries.size(), 3u);
  EXPECT_EQ(read_field(contents.entries[0].record, input_field::keycode), wire_key_A);
  EXPECT_EQ(contents.entries[1].descriptor, std::string(255, 'h'));
  EXPECT_EQ(read_field(contents.entries[2].record, gamepad_field::type), gamepad_event_removed);
}

TEST(Wire, EachKindOfEventDescribed) {
  input_record wheel{};
  write_field(wheel, input_field::type, input_mouse_wheel);
  write_field(wheel, input_field::rotation, -1);
  write_field(wheel, input_field::delta, 3);
  write_field(wheel, input_field::scroll, 1);
  write_field(wheel, input_field::direction, 3);
  input_record drag{};
  write_field(drag, input_field::type, input_mouse_dragged);
  write_field(drag, input_field::button, 1);
  write_field(drag, input_field::x, -5);
  write_field(drag, input_field::y, 300);
  gamepad_record axis = pad(gamepad_event_axis, 3);
  write_field(axis, gamepad_field::axis, 4);
  write_field(axis, gamepad_field::value, -32768);
  write_field(axis, gamepad_field::timestamp, uint64_t{1234567891});  // SDL's ns: 1234.567891 ms
  gamepad_record button = pad(gamepad_event_button_down, 3);
  write_field(button, gamepad_field::button, 11);
  input_record odd{};
  write_field(odd, input_field::type, 8);
  const input_record released = key(input_key_released, 0x7777);
  const gamepad_record added = pad(gamepad_event_added, 9);

  struct described {
    batch_entry entry;
    const char *kind, *words, *json;
  } cases[] = {
      {{batch_tag_input, released.bytes, {}},
       "key_released",
       "key UNDEFINED (0x7777) raw 0x0061 char 0xFFFF mask 0x0000 time 12",
       "\"keycode\":30583,\"key\":\"UNDEFINED\",\"rawcode\":97,\"keychar\":65535,\"mask\":0,\"time\":12"},
      {{batch_tag_input, wheel.bytes, {}},
       "mouse_wheel",
       "x 0 y 0 rotation -1 delta 3 scroll 1 direction 3 mask 0x0000 time 0",
       "\"x\":0,\"y\":0,\"rotation\":-1,\"delta\":3,\"scroll\":1,\"direction\":3,\"mask\":0,\"time\":0"},
      {{batch_tag_input, drag.bytes, {}},
       "mouse_dragged",
       "button 1 clicks 0 x -5 y 300 mask 0x0000 time 0",
       "\"button\":1,\"clicks\":0,\"x\":-5,\"y\":300,\"mask\":0,\"time\":0"},
      {{batch_tag_input, odd.bytes, {}},
       "unknown_input",
       "button 0 clicks 0 x 0 y 0 mask 0x0000 time 0",
       "\"button\":0,\"clicks\":0,\"x\":0,\"y\":0,\"mask\":0,\"time\":0"},
      {{batch_tag_gamepad, axis.bytes, {}},
       "gamepad_axis",
       "id 3 axis 4 value -32768",
       "\"id\":3,\"axis\":4,\"value\":-32768,\"time\":1234.567891"},
      {{batch_tag_gamepad, button.bytes, {}},
       "gamepad_button_down",
       "id 3 button 11",
       "\"id\":3,\"button\":11,\"time\":0.000000"},
      {{batch_tag_gamepad, added.bytes, "Pad \"X\"\x1B"},
       "gamepad_added",
       "id 9 \"Pad \"X\"\\x1B\"",
       "\"id\":9,\"time\":0.000000,\"descriptor\":\"Pad \\\"X\\\"\\u001b\""},
  };
  for (const described &c : cases) {
    EXPECT_STREQ(describe_kind(c.entry), c.kind);
    EXPECT_EQ(describe(c.entry, describe_form::words), c.words) << c.kind;
    EXPECT_EQ(describe(c.entry, describe_form::json), c.json) << c.kind;
  }
}

TEST(Wire, ATypedCharacterIsShownAsItselfWhenPrintable) {
  const struct {
    uint16_t keychar;
    const char *shown;
  } cases[] = {
      {'H', "char 0x0048 'H' mask"},
      {0x00F6, "char 0x00F6 '\xC3\xB6' mask"},
      {0x20AC, "char 0x20AC '\xE2\x82\xAC' mask"},
      {'\'', "char 0x0027 '\\'' mask"},
      {'\\', "char 0x005C '\\\\' mask"},
      {0x1B, "char 0x001B mask"},
      {0x9B, "char 0x009B mask"},
      {0xD800, "char 0xD800 mask"},
      {0xFFFF, "char 0xFFFF mask"},
  };
  for (const auto &c : cases) {
    input_record typed = key(input_key_typed, 0);
    write_field(typed, input_field::keychar, c.keychar);
    const std::string words = describe({batch_tag_input, typed.bytes, {}}, describe_form::words);
    EXPECT_NE(words.find(c.shown), std::string::npos) << words;
  }
}

}  // namespace
