#include "wire/keys.h"

#include <algorithm>
#include <array>

namespace {

struct key_row {
  uint16_t code;
  const char *name;
};

constexpr auto key_rows = [] {
  std::array table{
#define CV_WIRE_KEY_ROW(name, code) key_row{code, #name},
      CV_WIRE_KEYS(CV_WIRE_KEY_ROW)
#undef CV_WIRE_KEY_ROW
  };
  std::sort(table.begin(), table.end(), [](const key_row &a, const key_row &b) { return a.code < b.code; });
  return table;
}();

}  // namespace

const char *wire_key_name(uint16_t code) {
  const auto *found = std::lower_bound(key_rows.begin(), key_rows.end(), code,
                                       [](const key_row &row, uint16_t c) { return row.code < c; });
  return found != key_rows.end() && found->code == code ? found->name : nullptr;
}
