// What reaches a terminal or a JSON string of text that came from the network.
#include "base/text_escape.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct escape_case {
  std::string in;
  const char *terminal;
  const char *json;
};

TEST(TextEscape, BytesThroughBothEscapes) {
  const escape_case cases[] = {
      {"desk", "desk", "desk"},
      {"caf\xC3\xA9 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xF0\x9F\x8E\xAE", "caf\xC3\xA9 \xF0\x9F\x8E\xAE"},
      {"a\"b\\c", "a\"b\\x5Cc", "a\\\"b\\\\c"},
      {"\x1B[2J", "\\x1B[2J", "\\u001b[2J"},
      {std::string("a\0b", 3), "a\\x00b", "a\\u0000b"},
      {"tab\there\n", "tab\\x09here\\x0A", "tab\\u0009here\\u000a"},
      {"\x7F", "\\x7F", "\\u007f"},
      {"\xC2\x9B", "\\xC2\\x9B", "\\u009b"},                         // C1 control (CSI)
      {"\xFF\xFE", "\\xFF\\xFE", "\\ufffd\\ufffd"},                  // not UTF-8
      {"\xC3", "\\xC3", "\\ufffd"},                                  // cut short
      {"\xC0\xAF", "\\xC0\\xAF", "\\ufffd\\ufffd"},                  // overlong
      {"\xED\xA0\x80", "\\xED\\xA0\\x80", "\\ufffd\\ufffd\\ufffd"},  // a surrogate
      {"\xE2\x80\xAE", "\xE2\x80\xAE", "\xE2\x80\xAE"},              // right-to-left override: printable
  };
  for (const escape_case &c : cases) {
    std::string terminal, json;
    escape_for_terminal(terminal, c.in);
    escape_for_json(json, c.in);
    EXPECT_EQ(terminal, c.terminal) << c.in;
    EXPECT_EQ(json, c.json) << c.in;
  }
}

}  // namespace
