#include "base/utf16.h"

// windows.h first: the others build on its types.
#include <windows.h>

std::wstring utf16_of(const std::string &utf8) {
  const int size = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.c_str(), -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}
