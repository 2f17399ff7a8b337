// A table-driven command-line parser. The caller describes its options as an
// array of option_spec rows ended by a kind_end row; option_parser_run walks
// the arguments once, writes each option's effect into the caller's variable,
// ends the process for option errors, and compacts the operands to the front
// of the argument array. It allocates nothing and copies no text.
#pragma once

#include <cstdint>

/** What a row's target points at, and whether it takes a value. */
enum option_kind : int32_t {
  kind_end = 0,    // ends the table
  kind_group = 1,  // a heading in the help screen
  kind_bool = 2,   // int32_t counter: +1, negated form -1 (never below 0)
  kind_bit = 3,    // int32_t mask: sets the bits of extra, negated form clears
  kind_int = 4,    // int32_t, converted as strtol with base 0
  kind_float = 5,  // float, converted as strtof
  kind_text = 6,   // const char *, pointing into the argument array
};

/** row_flags bit: the row has no --no- form. */
constexpr int32_t no_negation = 1;
/** option_parser mode bit: the first operand ends option processing. */
constexpr int32_t stop_at_operand = 1;
/** option_parser mode bit: an unknown option is reported and dropped. */
constexpr int32_t skip_unrecognised = 2;
/** How a row was matched, as apply_option and option_error see it. */
constexpr int32_t as_negated = 1;
constexpr int32_t as_long = 2;
/** A lookup that found no row; an on_match callback returns it to reject. */
constexpr int32_t no_match = -2;

struct option_parser;
struct option_spec;
using option_callback = int32_t (*)(option_parser *, const option_spec *);

/** One row of an option table. */
struct option_spec {
  option_kind kind;
  char short_key;            // letter after "-", 0 for none
  const char *long_key;      // word after "--", null for none
  void *target;              // the caller's variable, of the kind's type; or null
  const char *help_text;     // description, or the heading of a kind_group row
  option_callback on_match;  // run after the row's effect; or null
  intptr_t extra;            // kind_bit: the mask in its low 32 bits
  int32_t row_flags;         // no_negation
};

/** The state of one parse. */
struct option_parser {
  const option_spec *table;
  const char *const *usage_lines;  // null-ended list of usage texts, or null
  int32_t mode;                    // stop_at_operand | skip_unrecognised
  const char *summary;             // printed after the usage lines, or null
  const char *footer;              // printed at the end of the help, or null
  int32_t args_left;               // arguments not yet consumed, cursor's included
  const char **cursor;             // the argument being processed
  const char **out_args;           // where operands are collected
  int32_t out_count;               // operands collected so far
  const char *pending_value;       // value attached to the current argument
};

/**
 * Zero-fills the parser, then sets its table, usage lines and mode.
 * \returns 0.
 */
int32_t option_parser_init(option_parser *parser, const option_spec *table, const char *const *usage_lines,
                           int32_t mode);

/** Sets the help screen's summary and footer; either may be null. */
void option_parser_describe(option_parser *parser, const char *summary, const char *footer);

/**
 * Parses argv[1] to argv[argc - 1]. Option errors print their message on
 * standard error and end the process with exit code 1; an unknown option does
 * the same after the help screen, unless the mode has skip_unrecognised.
 * \returns n: argv[0..n-1] hold the arguments left over (operands, then what
 *          follows "--" or the first operand in stop_at_operand mode), and
 *          argv[n] is null.
 */
int32_t option_parser_run(option_parser *parser, int argc, const char **argv);

/** Prints the help screen on standard output. */
void option_parser_print_usage(const option_parser *parser);

/** on_match callback: prints the help screen and returns 0. */
int32_t help_and_continue(option_parser *parser, const option_spec *row);

/** on_match callback: prints the help screen and exits with code 0. */
[[noreturn]] int32_t help_and_exit(option_parser *parser, const option_spec *row);
