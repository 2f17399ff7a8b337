#include "base/utf8_cut.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Cut, NeverSplitsACharacterAndCutsOtherBytesAtTheLimit) {
  struct cut_case {
    std::string text;
    size_t max, length;
  };
  const cut_case cases[] = {
      {"abc", 64, 3},
      {std::string(64, 'n'), 64, 64},
      {std::string(65, 'n'), 64, 64},
      {std::string(63, 'n') + "\xC3\xA9", 64, 63},              // é straddles byte 64
      {std::string(62, 'n') + "\xC3\xA9" + "x", 64, 64},        // é ends at 64
      {std::string(62, 'n') + "\xE2\x82\xAC", 64, 62},          // € of 3 bytes
      {std::string(61, 'n') + "\xF0\x9F\x98\x80", 64, 61},      // a 4-byte emoji
      {std::string(63, 'n') + "\xE9" + "x", 64, 64},            // Latin-1 é: not UTF-8, cut at 64
      {std::string(60, 'n') + "\x80\x80\x80\x80\x80", 64, 64},  // stray continuation bytes
      {std::string(64, '\x80'), 10, 10},                        // no lead byte at all
  };
  for (const auto &c : cases) EXPECT_EQ(utf8_cut(c.text.data(), c.text.size(), c.max), c.length) << c.text;
}

}  // namespace
