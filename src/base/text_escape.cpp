#include "base/text_escape.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the valid UTF-8 sequence at the start of text, and its code
// point; 0 when the first byte does not begin one (overlong forms,
// surrogates and values past U+10FFFF are not valid).
size_t utf8_sequence(std::string_view text, uint32_t &code) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(0);
  size_t length;
  uint32_t minimum;
  if (lead < 0x80) {
    code = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, minimum = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    code = (code << 6) | (byte(i) & 0x3F);
  }
  if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

bool is_control(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

void append_format(std::string &out, const char *format, unsigned value) {
  char text[8];
  std::snprintf(text, sizeof(text), format, value);
  out += text;
}

}  // namespace

void escape_for_terminal(std::string &out, std::string_view text) {
  while (!text.empty()) {
    uint32_t code = 0;
    const size_t length = utf8_sequence(text, code);
    if (length == 0 || is_control(code) || code == '\\') {
      for (size_t i = 0; i < (length ? length : 1); ++i)
        append_format(out, "\\x%02X", static_cast<unsigned char>(text[i]));
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length ? length : 1);
  }
}

void escape_for_json(std::string &out, std::string_view text) {
  while (!text.empty()) {
    uint32_t code = 0;
    const size_t length = utf8_sequence(text, code);
    if (length == 0) {
      out += "\\ufffd";
      text.remove_prefix(1);
      continue;
    }
    if (code == '"' || code == '\\') {
      out += '\\';
      out += static_cast<char>(code);
    } else if (is_control(code)) {
      append_format(out, "\\u%04x", code);
    } else {
      out.append(text.substr(0, length));
    }
    text.remove_prefix(length);
  }
}

std::string path_for_terminal(const std::string &path) {
  std::string out;
  escape_for_terminal(out, path);
  std::string plain;  // the escapes undone for backslashes alone
  for (size_t at = 0; at < out.size(); ++at) {
    if (out.compare(at, 4, "\\x5C") == 0) {
      plain += '\\';
      at += 3;
    } else {
      plain += out[at];
    }
  }
  return plain == path ? path : out;
}
