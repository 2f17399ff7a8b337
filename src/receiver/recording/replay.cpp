#include "receiver/recording/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "base/json_writer.h"
#include "base/text_escape.h"
#include "receiver/recording/recording_tools.h"
#include "wire/batch_reader.h"

namespace {

// Ids the pages know the recordings by: far above any connection's.
constexpr unsigned long first_replay_id = 1ul << 30;

std::string shown(const std::string &path) { return path_for_terminal(path); }

// A query's value of name, "" when absent.
std::string query_value(std::string_view query, const char *name) {
  char value[64];
  const mg_str text = mg_str_n(query.data(), query.size());
  const int length = mg_http_get_var(&text, name, value, sizeof(value));
  return length > 0 ? std::string(value, static_cast<size_t>(length)) : std::string();
}

}  // namespace

bool replay::load(const std::vector<std::string> &paths, double speed) {
  speed_ = std::clamp(speed, replay_speed_min, replay_speed_max);
  uint64_t first_wall = UINT64_MAX;
  for (const std::string &path : paths) {
    track t;
    std::string file;
    if (const char *problem = recording_load(path, t.rec, file)) {
      std::fprintf(stderr, "error: cannot play %s: %s\n", shown(path).c_str(), problem);
      return false;
    }
    t.name = path;
    t.id = first_replay_id + tracks_.size();
    first_wall = std::min(first_wall, t.rec.header.wall_start_us);
    tracks_.push_back(std::move(t));
  }
  for (track &t : tracks_) t.offset_us = t.rec.header.wall_start_us - first_wall;
  for (const track &t : tracks_)
    std::fprintf(stderr,
                 "info: playing %s (%zu batches over %.1f s%s) to the overlay pages, from %.1f s on\n",
                 shown(t.name).c_str(), t.rec.batches.size(),
                 (t.rec.batches.empty() ? 0 : t.rec.batches.back().at_us) / 1e6, t.rec.ended ? "" : ", cut",
                 t.offset_us / 1e6);
  return true;
}

uint64_t replay::length_us() const {
  uint64_t length = 0;
  for (const track &t : tracks_)
    length = std::max(length, t.offset_us + (t.rec.ended             ? t.rec.ended_at_us
                                             : t.rec.batches.empty() ? 0
                                                                     : t.rec.batches.back().at_us));
  return length;
}

void replay::feed_until(mg_mgr *manager, batch_sink &pages, uint64_t position_us, uint64_t now_us) {
  // In the recordings' order across them all: the earliest due batch first.
  for (;;) {
    track *earliest = nullptr;
    for (track &t : tracks_)
      if (t.next < t.rec.batches.size() && t.offset_us + t.rec.batches[t.next].at_us <= position_us &&
          (!earliest || t.offset_us + t.rec.batches[t.next].at_us <
                            earliest->offset_us + earliest->rec.batches[earliest->next].at_us))
        earliest = &t;
    if (!earliest) break;
    const std::string &bytes = earliest->rec.batches[earliest->next++].bytes;
    batch_contents contents;
    if (!event_batch_read(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), contents))
      pages.take({manager, earliest->id, earliest->rec.header.peer}, contents, now_us);
  }
  // A recording played to its end stays on the pages as it ended (its
  // client does not leave them): a replay is looked at after its last batch.
}

// Back to the start: every player gone from the pages, as at the start.
void replay::rewind(mg_mgr *manager, batch_sink &pages, uint64_t now_us) {
  for (track &t : tracks_) {
    if (t.next > 0) pages.closed({manager, t.id, t.rec.header.peer}, now_us);
    t.next = 0;
  }
  pages.rewound();
  position_us_ = 0;
}

int replay::tick(mg_mgr *manager, batch_sink &pages, uint64_t now_us, int limit_ms, bool watched) {
  if (tracks_.empty()) return limit_ms;
  begun_ = begun_ || watched;
  if (last_us_ && playing_ && begun_) position_us_ += (now_us - last_us_) * speed_;
  last_us_ = now_us;
  if (!begun_) return limit_ms;  // nothing is played before a page is there to see it
  position_us_ = std::min(position_us_, static_cast<double>(length_us()));
  const auto position = static_cast<uint64_t>(position_us_);
  feed_until(manager, pages, position, now_us);
  if (!playing_) return limit_ms;
  uint64_t next = UINT64_MAX;
  for (const track &t : tracks_)
    if (t.next < t.rec.batches.size()) next = std::min(next, t.offset_us + t.rec.batches[t.next].at_us);
  if (next == UINT64_MAX) {
    if (position_us_ >= length_us()) {
      playing_ = false;
      std::fprintf(stderr, "info: the replay ended (at %.1f s)\n", position_us_ / 1e6);
    }
    return limit_ms;
  }
  const double wait_ms = (next - position) / speed_ / 1000;
  return static_cast<int>(std::min<double>(limit_ms, std::max(0.0, wait_ms)));
}

std::string replay::control(mg_mgr *manager, batch_sink &pages, std::string_view query, uint64_t now_us) {
  tick(manager, pages, now_us, 0);  // up to now first
  const std::string action = query_value(query, "action"), speed = query_value(query, "speed"),
                    seek = query_value(query, "seek");
  if (action == "play") {
    if (position_us_ >= length_us()) rewind(manager, pages, now_us);
    playing_ = true;
  } else if (action == "pause") {
    playing_ = false;
  } else if (action == "step" || action == "frame") {
    playing_ = false;
    uint64_t next = UINT64_MAX;
    for (const track &t : tracks_)
      if (t.next < t.rec.batches.size()) next = std::min(next, t.offset_us + t.rec.batches[t.next].at_us);
    const uint64_t to = action == "frame" ? static_cast<uint64_t>(position_us_) + replay_frame_us : next;
    if (to != UINT64_MAX) position_us_ = static_cast<double>(std::min(to, length_us()));
  } else if (!action.empty()) {
    return "";
  }
  if (!speed.empty()) {
    const double wanted = std::atof(speed.c_str());
    if (wanted < replay_speed_min || wanted > replay_speed_max) return "";
    speed_ = wanted;
  }
  if (!seek.empty()) {
    const double to_us = std::atof(seek.c_str()) * 1000;
    if (to_us < 0) return "";
    if (to_us < position_us_) rewind(manager, pages, now_us);
    position_us_ = std::min<double>(to_us, static_cast<double>(length_us()));
  }
  feed_until(manager, pages, static_cast<uint64_t>(position_us_), now_us);
  return state();
}

std::string replay::state() const {
  char numbers[160];
  std::snprintf(numbers, sizeof(numbers), "\"playing\":%s,\"speed\":%.2f,\"at_ms\":%.0f,\"length_ms\":%.0f",
                playing_ ? "true" : "false", speed_, position_us_ / 1000, length_us() / 1000.0);
  std::string out;
  json_writer json(out);
  json.begin_object().members(numbers).key("players").begin_array();
  for (const track &t : tracks_) {
    const std::string &block = t.rec.header.name_block;
    json.value(std::string_view(block).substr(0, block.find('\0')));
  }
  json.end_array().end_object();
  return out;
}
