// Text for the system's wide-character calls: Windows takes paths and names
// as UTF-16 (built on Windows only).
#pragma once

#include <string>

/** utf8 as UTF-16; "" for text that is not valid UTF-8. */
std::wstring utf16_of(const std::string &utf8);
