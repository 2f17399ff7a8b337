// The option parser's paths that cv_client's own table cannot reach: the
// int, float, bit and group kinds, both modes, callbacks and compaction.
#include "base/option_parser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Receives the parsed values. make_table() stores pointers to these fields, so a target must
// outlive every run with its table.
struct parse_target {
  int32_t flag = 0;
  int32_t bits = 0;
  int32_t number = 0;
  float real = 0;
  const char *text = nullptr;
};

// A parse over a copy of the given arguments (program name added).
struct parse_run {
  // Owns the characters that argv points to. Moving a parse_run keeps those pointers valid because
  // the vector's elements stay where they are; a copy's argv would still point into the original.
  std::vector<std::string> storage;
  std::vector<const char *> argv;
  // How many entries at the front of argv are operands after the parse.
  int32_t left = 0;

  std::vector<std::string> leftover() const {
    std::vector<std::string> out;
    for (int32_t i = 0; i < left; ++i) out.emplace_back(argv[i]);
    return out;
  }
};

// Makes an option that matched by name count as unknown.
int32_t reject(option_parser *, const option_spec *) { return no_match; }

// One row of each kind, ended by kind_end. The bit row carries the mask 0x6, and the "reject" row
// has no target, only a callback.
std::vector<option_spec> make_table(parse_target &t) {
  return {
      {kind_group, 0, nullptr, nullptr, "Group heading", nullptr, 0, 0},
      {kind_bool, 'f', "flag", &t.flag, "a counter", nullptr, 0, 0},
      {kind_bit, 'b', "bits", &t.bits, "a mask", nullptr, 0x6, 0},
      {kind_int, 'i', "int", &t.number, "a number", nullptr, 0, 0},
      {kind_float, 'r', "real", &t.real, "a real", nullptr, 0, 0},
      {kind_text, 't', "text", &t.text, "a text", nullptr, 0, 0},
      {kind_bool, 'x', "reject", nullptr, "rejects", reject, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
}

// Parses args as a command line would be and returns what is left of it. Errors end the process
// unless mode says otherwise, so tests that expect one run this in a death test.
parse_run run(const std::vector<option_spec> &table, std::vector<std::string> args, int32_t mode = 0) {
  parse_run r;
  r.storage.push_back("prog");
  for (auto &a : args) r.storage.push_back(a);
  // Done only after storage is complete: a push_back may move the strings, and short ones keep
  // their characters inside the object.
  for (auto &s : r.storage) r.argv.push_back(s.c_str());
  // The closing null that main()'s argv also has; it is not counted in the length passed below.
  r.argv.push_back(nullptr);
  option_parser parser;
  static const char *usage[] = {"prog [options]", nullptr};
  option_parser_init(&parser, table.data(), usage, mode);
  r.left = option_parser_run(&parser, static_cast<int>(r.storage.size()), r.argv.data());
  return r;
}

TEST(OptionParser, EmptyArgumentListNullsEntryZero) {
  parse_target t;
  auto table = make_table(t);
  const parse_run r = run(table, {});
  EXPECT_EQ(r.left, 0);
  // The program name is dropped too, so the list is empty and still ends in null.
  EXPECT_EQ(r.argv[0], nullptr);
}

// A lone "-" and an empty string are operands. The first "-f" is consumed and "--" removed, and
// everything after it is kept as it is, so 5 of the 7 arguments move to the front, followed by a
// null.
TEST(OptionParser, OperandsAreCompactedInOrderAndDoubleDashStopsOptions) {
  parse_target t;
  auto table = make_table(t);
  const parse_run r = run(table, {"a", "-", "", "-f", "--", "-f", "b"});
  EXPECT_EQ(r.leftover(), (std::vector<std::string>{"a", "-", "", "-f", "b"}));
  EXPECT_EQ(r.left, 5);
  EXPECT_EQ(r.argv[5], nullptr);
  EXPECT_EQ(t.flag, 1);  // only the -f before "--"
}

// The first operand ends the parse, so the second "-f" is left over and not counted.
TEST(OptionParser, StopAtOperandLeavesTheRest) {
  parse_target t;
  auto table = make_table(t);
  const parse_run r = run(table, {"-f", "a", "-f"}, stop_at_operand);
  EXPECT_EQ(r.leftover(), (std::vector<std::string>{"a", "-f"}));
  EXPECT_EQ(t.flag, 1);
}

// A short option takes everything after its letter, including "=", whereas a long one splits at
// "=". A detached value is taken as it is, even if it looks like an option or is "--".
TEST(OptionParser, ValuesAttachedDetachedAndEmpty) {
  struct value_case {
    std::vector<std::string> args;
    std::string expected;
  };
  const value_case cases[] = {
      {{"-tfoo"}, "foo"},         {{"-t", "foo"}, "foo"}, {{"-t=foo"}, "=foo"}, {{"--text=foo"}, "foo"},
      {{"--text", "foo"}, "foo"}, {{"--text="}, ""},      {{"-t", "-f"}, "-f"}, {{"--text", "--"}, "--"},
  };
  for (const auto &c : cases) {
    parse_target t;
    auto table = make_table(t);
    const parse_run r = run(table, c.args);
    ASSERT_NE(t.text, nullptr);
    EXPECT_EQ(std::string(t.text), c.expected) << c.args[0];
    // Matters for the row "-t" "-f", where the second argument would otherwise raise the counter.
    EXPECT_EQ(t.flag, 0) << "a value is never parsed as an option";
  }
}

TEST(OptionParser, CountersAndMasks) {
  parse_target t;
  auto table = make_table(t);
  run(table, {"--no-flag", "-ff", "--no-flag", "--flag=1", "-b", "--no-bits"});
  EXPECT_EQ(t.flag, 2);  // 0 stays 0, +2, -1, +1 (the "=1" is ignored)
  // "-b" sets the mask 0x6 and "--no-bits" clears it again.
  EXPECT_EQ(t.bits, 0);

  parse_target u;
  u.bits = 0x9;
  auto table2 = make_table(u);
  run(table2, {"--bits"});
  // 0x9 | 0x6 = 0xF: bits outside the mask are kept.
  EXPECT_EQ(u.bits, 0xF);
}

// The prefix picks the base: 0x10 is 16 and 010 is octal 8. Leading blanks are skipped, and an
// empty value gives 0, not an error.
TEST(OptionParser, IntegersConvertLikeStrtolBaseZero) {
  const std::pair<std::string, int32_t> cases[] = {
      {"0x10", 16}, {"010", 8}, {"-42", -42}, {" 7", 7}, {"", 0}};
  for (const auto &[text, expected] : cases) {
    parse_target t;
    auto table = make_table(t);
    run(table, {"--int=" + text});
    EXPECT_EQ(t.number, expected) << text;
  }
}

TEST(OptionParser, FloatConverts) {
  parse_target t;
  auto table = make_table(t);
  run(table, {"-r", "2.5"});
  EXPECT_FLOAT_EQ(t.real, 2.5f);
}

// 2147483648 is one more than an int32_t holds and -2147483649 one less; 1e50 is beyond a float.
// The message names the option in the form it was given, short or long, without its value.
TEST(OptionParserDeath, ConversionErrors) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-i", "12abc"}, "error: option `-i` expects an integer value\n"},
      {{"--int", "2147483648"}, "error: option `--int` numerical result out of range\n"},
      {{"--int=-2147483649"}, "error: option `--int` numerical result out of range\n"},
      {{"-r", "1e50"}, "error: option `-r` numerical result out of range\n"},
      {{"--real=abc"}, "error: option `--real` expects a numerical value\n"},
      {{"-t"}, "error: option `-t` requires a value\n"},
      {{"--text"}, "error: option `--text` requires a value\n"},
  };
  for (const auto &[args, message] : cases) {
    parse_target t;
    auto table = make_table(t);
    // EXPECT_EXIT runs the parse in a child process, so the exit does not end the test, and
    // matches its standard error.
    EXPECT_EXIT(run(table, args), testing::ExitedWithCode(1), "^" + message + "$") << args[0];
  }
}

// A name must match in full, so neither a longer nor a shortened one is accepted. "-fz" is
// reported whole although its f is known, "-x" is known but refused by its callback, and "--no-"
// does not apply to a text option.
TEST(OptionParserDeath, UnknownOptionsEndTheProcessAfterTheHelp) {
  const std::pair<std::string, std::string> cases[] = {
      {"--flagx", "--flagx"}, {"--fla", "--fla"}, {"-fz", "-fz"}, {"-x", "-x"}, {"--no-text", "--no-text"}};
  for (const auto &[arg, shown] : cases) {
    parse_target t;
    auto table = make_table(t);
    EXPECT_EXIT(run(table, {arg}), testing::ExitedWithCode(1), "^error: unknown option `" + shown + "`\n$");
  }
}

// Both bad arguments are reported and dropped, and parsing continues to the last "-f".
TEST(OptionParser, SkipUnrecognisedDropsAndGoesOn) {
  parse_target t;
  auto table = make_table(t);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const parse_run r = run(table, {"-fz", "--nope", "a", "-f"}, skip_unrecognised);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "error: unknown option `-fz`\nerror: unknown option `--nope`\n");
  EXPECT_EQ(t.flag, 2);  // -f of "-fz" stays applied
  EXPECT_EQ(r.leftover(), std::vector<std::string>{"a"});
  // The whole help screen, usage line included, each time.
  EXPECT_EQ(out.find("Usage: prog [options]\n"), 0u);
  // Searching from position 1 skips the first screen, so this finds the second one.
  EXPECT_NE(out.find("Usage: prog [options]\n", 1), std::string::npos);
}

// Kinds 9 and -1 are outside the known ones. Each is reported without a line break, which is why
// the two messages run together.
TEST(OptionParser, CheckTableReportsUnknownKindsAndGoesOn) {
  parse_target t;
  std::vector<option_spec> table = {
      {static_cast<option_kind>(9), 'q', "queer", &t.flag, "odd", nullptr, 0, 0},
      {static_cast<option_kind>(-1), 0, "neg", nullptr, "odd", nullptr, 0, 0},
      {kind_bool, 'f', "flag", &t.flag, "a counter", nullptr, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  testing::internal::CaptureStderr();
  run(table, {"-q", "-f"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "wrong option type: 9wrong option type: -1");
  EXPECT_EQ(t.flag, 1);  // -q matched and applied nothing
}

// The empty string ends the usage lines, so "never" is not printed. A value's placeholder follows
// from the option's kind and counts towards the width of its row.
TEST(OptionParser, HelpScreenLayout) {
  parse_target t;
  auto table = make_table(t);
  option_parser parser;
  const char *usage[] = {"one", "two", "", "never", nullptr};
  option_parser_init(&parser, table.data(), usage, 0);
  option_parser_describe(&parser, "\nSummary.", "\nFooter.");
  testing::internal::CaptureStdout();
  option_parser_print_usage(&parser);
  // Widest row: "-t, --text=<str>" is 16 -> 16, W = 20, help in column 22.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Usage: one\n"
            "   or: two\n"
            "\nSummary.\n"
            "\n"
            "\nGroup heading\n"
            "    -f, --flag        a counter\n"
            "    -b, --bits        a mask\n"
            "    -i, --int=<int>   a number\n"
            "    -r, --real=<flt>  a real\n"
            "    -t, --text=<str>  a text\n"
            "    -x, --reject      rejects\n"
            "\nFooter.\n");
}

// Without usage lines the heading stands alone. "--long-only" has 11 characters, which is rounded
// up to 12, so the help texts start in column 18. An option with only one name gets no comma and
// no gap for the other.
TEST(OptionParser, HelpWithoutUsageLinesOrTexts) {
  std::vector<option_spec> table = {
      {kind_bool, 0, "long-only", nullptr, "long", nullptr, 0, 0},
      {kind_bool, 's', nullptr, nullptr, "short", nullptr, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  option_parser parser;
  option_parser_init(&parser, table.data(), nullptr, 0);
  testing::internal::CaptureStdout();
  option_parser_print_usage(&parser);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Usage:\n\n"
            "    --long-only   long\n"
            "    -s            short\n");
}

// The counter is raised before the callback is asked, and a refusal does not take that back.
TEST(OptionParser, CallbackRejectionCountsAsUnknownAfterTheEffect) {
  int32_t counter = 0;
  std::vector<option_spec> table = {
      {kind_bool, 'c', "count", &counter, "counts then rejects", reject, 0, 0},
      {kind_end, 0, nullptr, nullptr, nullptr, nullptr, 0, 0},
  };
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  run(table, {"-c"}, skip_unrecognised);
  // The help screen is not compared here, but the capture has to be ended.
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "error: unknown option `-c`\n");
  EXPECT_EQ(counter, 1);
}

}  // namespace
