#include "receiver/admission/frame_limits.h"

#include <cinttypes>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "base/text_escape.h"
#include "net/net_failure.h"
#include "receiver/admission/peer_name.h"
#include "receiver/admission/receiver_limits.h"

namespace {

// WebSocket connections with part of a frame waiting, by id: since when no
// frame of theirs has come whole, and when the part last grew.
struct incomplete_frame {
  uint64_t since_ms, grew_ms;
  size_t held;
};
std::unordered_map<unsigned long, incomplete_frame> incomplete;

}  // namespace

void frame_limits_check(mg_connection *c, uint64_t now) {
  if (c->recv.len == 0) {
    incomplete.erase(c->id);
    return;
  }
  incomplete_frame &frame = incomplete.try_emplace(c->id, incomplete_frame{now, now, 0}).first->second;
  if (c->recv.len != frame.held) {
    frame.held = c->recv.len;
    frame.grew_ms = now;
  }
  const char *why = now - frame.grew_ms > receiver_limit.frame_stalled_ms       ? "stopped coming for"
                    : now - frame.since_ms > receiver_limit.frame_incomplete_ms ? "not come whole within"
                                                                                : nullptr;
  if (!why) return;
  std::fprintf(stderr,
               "error: dropped the client from %s: its message has %s %" PRIu64 " s (%zu bytes held)\n",
               peer_name(c).c_str(), why,
               (why[0] == 's' ? receiver_limit.frame_stalled_ms : receiver_limit.frame_incomplete_ms) / 1000,
               c->recv.len);
  c->is_closing = 1;
}

void frame_limits_whole(const mg_connection *c) { incomplete.erase(c->id); }

void frame_limits_forget(const mg_connection *c) { incomplete.erase(c->id); }

void frame_limits_say_error(mg_connection *c, const char *mongoose_text) {
  std::string reason;
  escape_for_terminal(reason, net_failure_words(c, mongoose_text, "client"));
  std::fprintf(stderr, "error: connection from %s dropped: %s\n", peer_name(c).c_str(), reason.c_str());
}
