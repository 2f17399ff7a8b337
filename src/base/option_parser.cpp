#include "base/option_parser.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

bool is_end(const option_spec *row) { return row->kind == kind_end; }

// Ends the process once what it printed has been handed to the system,
// without relying on the C runtime's flushing at exit.
[[noreturn]] void exit_flushed(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(code);
}

bool takes_value(option_kind kind) { return kind == kind_int || kind == kind_float || kind == kind_text; }

[[noreturn]] void option_error(const option_spec *row, const char *reason, int32_t how) {
  if (how & as_long)
    std::fprintf(stderr, "error: option `--%s` %s\n", row->long_key, reason);
  else
    std::fprintf(stderr, "error: option `-%c` %s\n", row->short_key, reason);
  exit_flushed(1);
}

void check_table(const option_spec *table) {
  for (const option_spec *row = table; !is_end(row); ++row)
    if (static_cast<uint32_t>(row->kind) > kind_text)
      std::fprintf(stderr, "wrong option type: %d", static_cast<int>(row->kind));
}

const char *take_value(option_parser *parser, const option_spec *row, int32_t how) {
  if (parser->pending_value) {
    const char *value = parser->pending_value;
    parser->pending_value = nullptr;
    return value;
  }
  if (parser->args_left > 1) {
    --parser->args_left;
    ++parser->cursor;
    return *parser->cursor;
  }
  option_error(row, "requires a value", how);
}

int32_t apply_option(option_parser *parser, const option_spec *row, int32_t how) {
  if (row->target) {
    switch (row->kind) {
      case kind_bool: {
        auto *counter = static_cast<int32_t *>(row->target);
        *counter += (how & as_negated) ? -1 : 1;
        if (*counter < 0) *counter = 0;
        break;
      }
      case kind_bit: {
        auto *bits = static_cast<int32_t *>(row->target);
        const auto mask = static_cast<int32_t>(static_cast<uint32_t>(row->extra));
        *bits = (how & as_negated) ? (*bits & ~mask) : (*bits | mask);
        break;
      }
      case kind_int: {
        errno = 0;
        const char *value = take_value(parser, row, how);
        char *end = nullptr;
        const long converted = std::strtol(value, &end, 0);
        *static_cast<int32_t *>(row->target) = static_cast<int32_t>(converted);
        if (errno == ERANGE || converted > INT32_MAX || converted < INT32_MIN)
          option_error(row, "numerical result out of range", how);
        if (*end != '\0') option_error(row, "expects an integer value", how);
        break;
      }
      case kind_float: {
        errno = 0;
        const char *value = take_value(parser, row, how);
        char *end = nullptr;
        *static_cast<float *>(row->target) = std::strtof(value, &end);
        if (errno == ERANGE) option_error(row, "numerical result out of range", how);
        if (*end != '\0') option_error(row, "expects a numerical value", how);
        break;
      }
      case kind_text: *static_cast<const char **>(row->target) = take_value(parser, row, how); break;
      default: break;
    }
  }
  return row->on_match ? row->on_match(parser, row) : 0;
}

int32_t match_short(option_parser *parser) {
  const char c = *parser->pending_value;
  for (const option_spec *row = parser->table; !is_end(row); ++row) {
    if (row->short_key != c) continue;
    parser->pending_value = parser->pending_value[1] ? parser->pending_value + 1 : nullptr;
    return apply_option(parser, row, 0);
  }
  return no_match;
}

// If text begins with key, returns what follows the key; otherwise null.
const char *after_prefix(const char *text, const char *key) {
  const size_t n = std::strlen(key);
  return std::strncmp(text, key, n) == 0 ? text + n : nullptr;
}

int32_t match_long(option_parser *parser, const char *text) {
  for (const option_spec *row = parser->table; !is_end(row); ++row) {
    if (!row->long_key) continue;
    int32_t how = as_long;
    const char *rest = after_prefix(text, row->long_key);
    if (!rest) {
      const bool negatable =
          !(row->row_flags & no_negation) && (row->kind == kind_bool || row->kind == kind_bit);
      const char *negated = negatable ? after_prefix(text, "no-") : nullptr;
      rest = negated ? after_prefix(negated, row->long_key) : nullptr;
      if (!rest) continue;
      how = as_long | as_negated;
    }
    if (*rest != '\0') {
      if (*rest != '=') continue;
      parser->pending_value = rest + 1;
    }
    return apply_option(parser, row, how);
  }
  return no_match;
}

void report_unrecognised(option_parser *parser, const char *arg) {
  std::fprintf(stderr, "error: unknown option `%s`\n", arg);
  option_parser_print_usage(parser);
  if (!(parser->mode & skip_unrecognised)) exit_flushed(1);
}

// The unrounded width of a row's left part, "-k, --keyboard=<str>" less its
// indent.
size_t left_width(const option_spec *row) {
  size_t width = 0;
  if (row->short_key) width += 2;
  if (row->short_key && row->long_key) width += 2;
  if (row->long_key) width += std::strlen(row->long_key) + 2;
  if (takes_value(row->kind)) width += 6;
  return width;
}

const char *value_hint(option_kind kind) {
  switch (kind) {
    case kind_int: return "=<int>";
    case kind_float: return "=<flt>";
    case kind_text: return "=<str>";
    default: return "";
  }
}

}  // namespace

int32_t option_parser_init(option_parser *parser, const option_spec *table, const char *const *usage_lines,
                           int32_t mode) {
  *parser = option_parser{};
  parser->table = table;
  parser->usage_lines = usage_lines;
  parser->mode = mode;
  return 0;
}

void option_parser_describe(option_parser *parser, const char *summary, const char *footer) {
  parser->summary = summary;
  parser->footer = footer;
}

int32_t option_parser_run(option_parser *parser, int argc, const char **argv) {
  parser->args_left = argc - 1;
  parser->cursor = argv + 1;
  parser->out_args = argv;
  check_table(parser->table);

  for (; parser->args_left != 0; --parser->args_left, ++parser->cursor, parser->pending_value = nullptr) {
    const char *arg = *parser->cursor;
    if (arg[0] != '-' || arg[1] == '\0') {
      if (parser->mode & stop_at_operand) break;
      parser->out_args[parser->out_count++] = arg;
      continue;
    }
    if (arg[1] != '-') {
      parser->pending_value = arg + 1;
      while (parser->pending_value) {
        if (match_short(parser) == no_match) {
          report_unrecognised(parser, arg);
          break;
        }
      }
      continue;
    }
    if (arg[2] == '\0') {
      --parser->args_left;
      ++parser->cursor;
      break;
    }
    if (match_long(parser, arg + 2) == no_match) report_unrecognised(parser, arg);
  }

  std::memmove(parser->out_args + parser->out_count, parser->cursor,
               static_cast<size_t>(parser->args_left) * sizeof(*argv));
  const int32_t left = parser->out_count + parser->args_left;
  parser->out_args[left] = nullptr;
  return left;
}

void option_parser_print_usage(const option_parser *parser) {
  const char *const *usage = parser->usage_lines;
  if (!usage) {
    std::printf("Usage:\n");
  } else {
    for (size_t i = 0; usage[i] && usage[i][0]; ++i)
      std::printf(i == 0 ? "Usage: %s\n" : "   or: %s\n", usage[i]);
  }
  if (parser->summary) std::printf("%s\n", parser->summary);
  std::printf("\n");

  size_t column = 0;
  for (const option_spec *row = parser->table; !is_end(row); ++row) {
    const size_t rounded = (left_width(row) + 3) / 4 * 4;
    if (rounded + 4 > column) column = rounded + 4;
  }
  for (const option_spec *row = parser->table; !is_end(row); ++row) {
    if (row->kind == kind_group) {
      std::printf("\n%s\n", row->help_text);
      continue;
    }
    std::printf("    ");
    if (row->short_key) std::printf("-%c", row->short_key);
    if (row->short_key && row->long_key) std::printf(", ");
    if (row->long_key) std::printf("--%s", row->long_key);
    std::printf("%s", value_hint(row->kind));
    const size_t written = 4 + left_width(row);
    std::printf("%*s%s\n", static_cast<int>(column - written + 2), "", row->help_text);
  }
  if (parser->footer) std::printf("%s\n", parser->footer);
}

int32_t help_and_continue(option_parser *parser, const option_spec *) {
  option_parser_print_usage(parser);
  return 0;
}

int32_t help_and_exit(option_parser *parser, const option_spec *row) {
  help_and_continue(parser, row);
  exit_flushed(0);
}
