/*
 * Captures standard output to check how log text becomes "info:" lines. Text arrives either as a
 * piece with a length or one character at a time; characters are gathered into a line, and a
 * repeated line is counted instead of printed.
 */
#include "net/net_log.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes a plain function pointer, so the lambdas passed in cannot capture anything.
std::string printed(void (*feed)()) {
  testing::internal::CaptureStdout();
  feed();
  return testing::internal::GetCapturedStdout();
}

TEST(NetLog, SinkPrintsOneInfoLinePerPiece) {
  EXPECT_EQ(printed([] { net_log_sink("abc", 3, nullptr); }), "info: abc\n");
  // The length decides, not the terminating null: 2 of 6 characters are printed.
  EXPECT_EQ(printed([] { net_log_sink("abcdef", 2, nullptr); }), "info: ab\n");
  EXPECT_EQ(printed([] { net_log_sink("\n", 1, nullptr); }), "");
  EXPECT_EQ(printed([] { net_log_sink("x", 0, nullptr); }), "");
}

// The empty line between the two records prints nothing.
TEST(NetLog, CharactersOfARecordBecomeOneLine) {
  EXPECT_EQ(printed([] {
              for (const char c : std::string("hdr 1 f.c:2:fn   socket error\r\n\r\nnext\n"))
                net_log_char(c, nullptr);
            }),
            "info: hdr 1 f.c:2:fn   socket error\ninfo: next\n");
}

// The first word differs (1a, 1b, 1c), yet the records count as the same. The count is printed
// when a different record arrives.
TEST(NetLog, RepeatedRecordsArePrintedOnceWithTheirCount) {
  EXPECT_EQ(
      printed([] {
        for (const char *record :
             {"1a 1 m.c:7:mg_error 1 4 unknown WS op 4\r\n", "1b 1 m.c:7:mg_error 1 4 unknown WS op 4\r\n",
              "1c 1 m.c:7:mg_error 1 4 unknown WS op 4\r\n", "1d 2 other\n", "1e 2 other\n"})
          for (const char *c = record; *c; ++c) net_log_char(*c, nullptr);
        net_log_flush();
        // The first flush reports the pending repeat and clears it, so this one prints nothing.
        net_log_flush();
      }),
      "info: 1a 1 m.c:7:mg_error 1 4 unknown WS op 4\n"
      "info: mongoose's last message came 2 more times\n"
      "info: 1d 2 other\n"
      "info: mongoose's last message came once more\n");
}

}  // namespace
