#include "receiver/recording/recording_names.h"

#include <cctype>
#include <chrono>
#include <cstdio>

#include "base/hex.h"
#include "base/os_random.h"

std::string recording_name_new(std::string_view name_block, unsigned long id) {
  using namespace std::chrono;
  const auto now = floor<seconds>(system_clock::now());
  const auto day = floor<days>(now);
  const year_month_day date(day);
  const hh_mm_ss time(now - day);
  char when[32];
  std::snprintf(when, sizeof(when), "%04d%02u%02u-%02d%02d%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                static_cast<int>(time.seconds().count()));
  std::string client;
  for (const char c : name_block.substr(0, name_block.find('\0'))) {
    if (client.size() >= 32) break;
    client += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
  }
  // Another receiver recording into the same folder in the same second,
  // for a client of the same name and number, picks another part.
  unsigned char unique[3] = {};
  if (!os_random(unique, sizeof(unique))) {
    const auto ticks = static_cast<uint64_t>(steady_clock::now().time_since_epoch().count());
    for (size_t i = 0; i < sizeof(unique); ++i) unique[i] = static_cast<unsigned char>(ticks >> (8 * i));
  }
  return std::string(when) + "-" + (client.empty() ? "client" : client) + "-" + std::to_string(id) + "-" +
         hex_text(unique, sizeof(unique)) + recording_suffix;
}

bool recording_name_valid(std::string_view name) {
  const std::string_view suffix = recording_suffix;
  if (name.size() <= suffix.size() || name.size() > 128 || !name.ends_with(suffix)) return false;
  for (const char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_' && c != '.') return false;
  return name.find("..") == std::string_view::npos && name.front() != '.';
}
