// libFuzzer target: whatever bytes a client sends, the terminal's text holds
// valid UTF-8 and no control character (C0, DEL, C1), and the JSON string
// body holds valid UTF-8, no raw control byte and no quote left unescaped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text_escape.h"

namespace {

// Strict UTF-8: shortest forms, no surrogates, nothing past U+10FFFF. Calls
// code_point for each character.
template <typename Visit>
bool valid_utf8(const std::string &text, Visit &&code_point) {
  for (size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const size_t length = byte < 0x80                    ? 1
                          : byte >= 0xC2 && byte <= 0xDF ? 2
                          : byte >= 0xE0 && byte <= 0xEF ? 3
                          : byte >= 0xF0 && byte <= 0xF4 ? 4
                                                         : 0;
    if (length == 0 || i + length > text.size()) return false;
    uint32_t value = length == 1 ? byte : byte & (0xFF >> (length + 1));
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = value << 6 | (next & 0x3F);
    }
    if ((length == 3 && value < 0x800) || (length == 4 && (value < 0x10000 || value > 0x10FFFF)) ||
        (value >= 0xD800 && value <= 0xDFFF))
      return false;
    code_point(value);
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string_view text(reinterpret_cast<const char *>(data), size);
  std::string terminal;
  escape_for_terminal(terminal, text);
  bool control = false;
  if (!valid_utf8(terminal, [&](uint32_t c) { control |= c < 0x20 || (c >= 0x7F && c <= 0x9F); }) || control)
    std::abort();
  std::string json;
  escape_for_json(json, text);
  control = false;
  if (!valid_utf8(json, [&](uint32_t c) { control |= c < 0x20; }) || control) std::abort();
  size_t backslashes = 0;  // a quote must follow an odd run of backslashes
  for (const char c : json) {
    if (c == '"' && backslashes % 2 == 0) std::abort();
    backslashes = c == '\\' ? backslashes + 1 : 0;
  }
  return 0;
}
