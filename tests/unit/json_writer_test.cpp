// The JSON the receiver writes: commas, nesting and strings of any bytes.
#include "base/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(JsonWriter, NestingCommasAndStrings) {
  std::string out = "[";  // written at the end of what is there
  json_writer json(out);
  json.begin_object().key("client").value("d\"e\\sk\x1B\xFF").key("pads").begin_array();
  json.begin_object().key("id").value(uint64_t{7}).end_object();
  // The largest 64-bit value must keep all its digits, with no detour through a double.
  json.begin_object().key("id").value(uint64_t{18446744073709551615u}).end_object();
  // members() inserts ready-made text after a comma; an empty text must add no comma either.
  json.end_array().key("keys").begin_array().end_array().members("\"x\":1,\"y\":2").members("");
  json.key("k\"ey").value("").end_object();
  EXPECT_EQ(out,
            "[{\"client\":\"d\\\"e\\\\sk\\u001b\\ufffd\",\"pads\":[{\"id\":7},{\"id\":18446744073709551615}],"
            "\"keys\":[],\"x\":1,\"y\":2,\"k\\\"ey\":\"\"}");
}

// A comma is due after a nested array just as after a plain value, and negative numbers keep their
// sign.
TEST(JsonWriter, ValuesInAnArray) {
  std::string out;
  json_writer(out)
      .begin_array()
      .value("a")
      .value(uint64_t{1})
      .begin_array()
      .value(uint64_t{2})
      .end_array()
      .value(int64_t{-32768})
      .value(int64_t{32767})
      .end_array();
  EXPECT_EQ(out, "[\"a\",1,[2],-32768,32767]");
}

}  // namespace
