// libFuzzer target: whatever strings it is given (the input's parts, split
// at NUL bytes, as keys and values, nested as the input's bytes say), the
// JSON writer writes one valid JSON text that reads back as valid UTF-8.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json_writer.h"

namespace {

// A strict reader of the JSON the writer makes: objects, arrays, strings
// (escapes \" \\ \uXXXX, no raw control byte, valid UTF-8) and numbers.
struct reader {
  std::string_view text;
  size_t at = 0;

  bool eat(char c) {
    if (at < text.size() && text[at] == c) return ++at, true;
    return false;
  }
  bool string() {
    if (!eat('"')) return false;
    while (at < text.size()) {
      const auto c = static_cast<unsigned char>(text[at++]);
      if (c == '"') return true;
      if (c < 0x20) return false;
      if (c == '\\') {
        if (at >= text.size()) return false;
        const char e = text[at++];
        if (e == 'u') {
          if (text.size() - at < 4) return false;
          for (int i = 0; i < 4; ++i)
            if (!std::isxdigit(static_cast<unsigned char>(text[at++]))) return false;
        } else if (e != '"' && e != '\\') {
          return false;
        }
      } else if (c >= 0x80) {
        const int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC2 ? 1 : -1;
        if (more < 0 || c > 0xF4) return false;
        for (int i = 0; i < more; ++i)
          if (at >= text.size() || (static_cast<unsigned char>(text[at++]) & 0xC0) != 0x80) return false;
      }
    }
    return false;
  }
  bool value(int depth) {
    if (depth > 64) return false;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      return true;
    }
    if (at < text.size() && text[at] == '"') return string();
    const bool object = eat('{');
    if (!object && !eat('[')) return false;
    const char end = object ? '}' : ']';
    if (eat(end)) return true;
    do {
      if (object && (!string() || !eat(':'))) return false;
      if (!value(depth + 1)) return false;
    } while (eat(','));
    return eat(end);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<std::string_view> parts;
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  for (size_t at = 0; at <= input.size();) {
    const size_t end = std::min(input.find('\0', at), input.size());
    parts.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::string out;
  json_writer json(out);
  json.begin_object();
  int depth = 0;
  for (const std::string_view part : parts) {
    json.key(part);
    const unsigned shape = part.empty() ? 0 : static_cast<unsigned char>(part[0]) % 4;
    if (shape == 1 && depth < 32) {
      json.begin_object();
      ++depth;
      continue;
    }
    if (shape == 2) {
      json.begin_array().value(part).value(uint64_t{part.size()}).end_array();
    } else {
      json.value(part);
    }
  }
  while (depth-- > 0) json.end_object();
  json.end_object();
  reader r{out};
  if (!r.value(0) || r.at != out.size()) std::abort();
  return 0;
}
