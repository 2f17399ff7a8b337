#include "receiver/admission/peer_lines.h"

#include <cstdio>
#include <map>
#include <string>
#include <utility>

namespace {

struct held_lines {
  uint64_t since_ms = 0;  // the line printed last
  uint64_t held = 0;      // lines not printed since
};
// By peer address (without its port) and cause; a few entries per peer.
std::map<std::pair<std::string, const char *>, held_lines> lines;
constexpr size_t lines_max = 4096;  // past this, the oldest windows are ended early
// The counts are looked at this often, not at every turn of the loop (which
// turns for every batch a client sends).
constexpr uint64_t tick_interval_ms = 1000;
uint64_t ticked_ms = 0;

std::string address_of(const mg_connection *c) {
  char text[64];
  mg_snprintf(text, sizeof(text), "%M", mg_print_ip, &c->rem);
  return text;
}

void say_held(const std::pair<std::string, const char *> &key, const held_lines &entry) {
  if (entry.held)
    std::fprintf(stderr, "info: %llu more like it from %s: %s\n", static_cast<unsigned long long>(entry.held),
                 key.first.c_str(), key.second);
}

}  // namespace

bool peer_line_due(const mg_connection *c, const char *cause, uint64_t now_ms) {
  if (lines.size() >= lines_max) {
    for (const auto &[key, entry] : lines) say_held(key, entry);
    lines.clear();
  }
  const auto [found, fresh] = lines.try_emplace({address_of(c), cause});
  held_lines &entry = found->second;
  if (fresh || now_ms - entry.since_ms >= peer_lines_window_ms) {
    say_held(found->first, entry);
    entry = {now_ms, 0};
    return true;
  }
  ++entry.held;
  return false;
}

void peer_lines_tick(uint64_t now_ms) {
  if (now_ms - ticked_ms < tick_interval_ms) return;
  ticked_ms = now_ms;
  for (auto at = lines.begin(); at != lines.end();) {
    if (now_ms - at->second.since_ms < peer_lines_window_ms) {
      ++at;
      continue;
    }
    say_held(at->first, at->second);
    at = lines.erase(at);
  }
}
