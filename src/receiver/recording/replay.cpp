#include "receiver/recording/replay.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "base/json_writer.h"
#include "base/text_escape.h"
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

replay::~replay() {
  if (looker_.joinable()) looker_.join();
}

// Opens path (its header read). \returns false, said, when it cannot be read.
bool replay::open_track(const std::string &path, track &t) {
  t.reader = std::make_unique<recording_reader>();
  if (const char *problem = t.reader->open(path)) {
    std::fprintf(stderr, "error: cannot play %s: %s\n", shown(path).c_str(), problem);
    return false;
  }
  t.name = path;
  return true;
}

// Looks through an open track once (its length, its batches), then stands at its first batch.
void replay::look_through(track &t) {
  recorded_batch batch;
  while (t.reader->next(batch)) ++t.batches, t.length_us = batch.at_us;
  if (t.reader->ended()) t.length_us = t.reader->ended_at_us();
  if (t.reader->damaged_at())
    std::fprintf(stderr, "error: %s: the record at byte %" PRIu64 " %s; what comes before it is played\n",
                 shown(t.name).c_str(), t.reader->damaged_at(), t.reader->damage());
  const bool whole = t.reader->ended();
  t.reader->rewind();
  t.has_next = t.reader->next(t.next);
  std::fprintf(stderr, "info: playing %s (%zu batches over %.3f s%s) to the overlay pages\n",
               shown(t.name).c_str(), t.batches, t.length_us / 1e6, whole ? "" : ", cut");
}

// Places the tracks from the first given on by their starts on the wall clock.
void replay::place_tracks(size_t from) {
  uint64_t first_wall = UINT64_MAX;
  for (const track &t : tracks_) first_wall = std::min(first_wall, t.reader->header().wall_start_us);
  for (size_t i = from; i < tracks_.size(); ++i) {
    tracks_[i].id = first_replay_id + i;
    tracks_[i].offset_us = tracks_[i].reader->header().wall_start_us - first_wall;
  }
}

bool replay::load(const std::vector<std::string> &paths, double speed) {
  speed_ = std::clamp(speed, replay_speed_min, replay_speed_max);
  for (const std::string &path : paths) {
    track t;
    if (!open_track(path, t)) return false;
    look_through(t);
    tracks_.push_back(std::move(t));
  }
  place_tracks(0);
  return true;
}

bool replay::load_later(const std::string &path) {
  looked_track_ = {};
  if (!open_track(path, looked_track_)) return false;
  loading_ = true;
  looked_.store(false);
  looker_ = std::thread([this] {
    look_through(looked_track_);
    looked_.store(true);
  });
  return true;
}

uint64_t replay::length_us() const {
  uint64_t length = 0;
  for (const track &t : tracks_) length = std::max(length, t.offset_us + t.length_us);
  return length;
}

uint64_t replay::next_due_us() const {
  uint64_t next = UINT64_MAX;
  for (const track &t : tracks_)
    if (t.has_next) next = std::min(next, t.offset_us + t.next.at_us);
  return next;
}

// Hands on every batch due by position_us, in the recordings' order across
// them all; quietly (a seek) they are only taken into what the pages hold.
void replay::feed_until(mg_mgr *manager, batch_sink &pages, uint64_t position_us, uint64_t now_us,
                        bool quietly) {
  for (;;) {
    track *earliest = nullptr;
    for (track &t : tracks_)
      if (t.has_next && t.offset_us + t.next.at_us <= position_us &&
          (!earliest || t.offset_us + t.next.at_us < earliest->offset_us + earliest->next.at_us))
        earliest = &t;
    if (!earliest) break;
    const std::string &bytes = earliest->next.bytes;
    batch_contents contents;
    const batch_from from{manager, earliest->id, earliest->reader->header().peer};
    if (!event_batch_read(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), contents)) {
      const bool first = !earliest->shown;
      earliest->shown = true;
      if (quietly) {
        pages.passed(from, contents, now_us);  // restated once the seek is done
      } else {
        pages.take(from, contents, now_us);
        if (first) pages.paced(from, speed_, playing_, now_us);  // the page now knows it
      }
    }
    earliest->has_next = earliest->reader->next(earliest->next);
  }
  // A recording played to its end stays on the pages as it ended (its
  // client does not leave them): a replay is looked at after its last batch.
}

// Back to the start: every player gone from the pages, as at the start.
void replay::rewind(mg_mgr *manager, batch_sink &pages, uint64_t now_us) {
  for (track &t : tracks_) {
    if (t.shown) pages.closed({manager, t.id, t.reader->header().peer}, now_us);
    t.shown = false;
    t.reader->rewind();
    t.has_next = t.reader->next(t.next);
  }
  pages.rewound();
  position_us_ = 0;
}

int replay::tick(mg_mgr *manager, batch_sink &pages, uint64_t now_us, int limit_ms, bool watched,
                 uint64_t pages_opened) {
  if (loading_ && looked_.load()) {  // a recording looked through: it plays from its start, alone
    looker_.join();
    loading_ = false;
    tracks_.clear();
    tracks_.push_back(std::move(looked_track_));
    place_tracks(0);
    position_us_ = 0;
    playing_ = true;
    said_end_ = false;
    looked_track_ = {};
  }
  if (loading_) limit_ms = std::min(limit_ms, 10);  // looks again soon
  if (tracks_.empty()) return limit_ms;
  begun_ = begun_ || watched;
  if (last_us_ && playing_ && begun_) position_us_ += (now_us - last_us_) * speed_;
  last_us_ = now_us;
  if (!begun_) return limit_ms;  // nothing is played before a page is there to see it
  position_us_ = std::min(position_us_, static_cast<double>(length_us()));
  const auto position = static_cast<uint64_t>(position_us_);
  feed_until(manager, pages, position, now_us, false);
  if (pages_opened != pages_told_) {  // a page that came late learns how the players go
    pages_told_ = pages_opened;
    tell_pace(manager, pages, now_us);
  }
  if (!playing_) return limit_ms;
  const uint64_t next = next_due_us();
  if (next == UINT64_MAX) {
    if (position_us_ >= length_us()) {
      playing_ = false;
      tell_pace(manager, pages, now_us);
      if (!said_end_) std::fprintf(stderr, "info: the replay ended (at %.3f s)\n", position_us_ / 1e6);
      said_end_ = true;
    }
    return limit_ms;
  }
  const double wait_ms = (next - position) / speed_ / 1000;
  return static_cast<int>(std::min<double>(limit_ms, std::max(0.0, wait_ms)));
}

std::string replay::control(mg_mgr *manager, batch_sink &pages, std::string_view query, uint64_t now_us) {
  if (tracks_.empty()) return state();  // still being looked through
  tick(manager, pages, now_us, 0);      // up to now first
  const std::string action = query_value(query, "action"), speed = query_value(query, "speed"),
                    seek = query_value(query, "seek");
  if (action == "play") {
    if (position_us_ >= length_us()) rewind(manager, pages, now_us);
    playing_ = true;
    said_end_ = false;
  } else if (action == "pause") {
    playing_ = false;
  } else if (action == "step" || action == "frame") {
    playing_ = false;
    const uint64_t next = next_due_us();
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
    // What lies between is taken into what the pages hold, and they are
    // told where each player stands: a page is sent a state, never every
    // batch sought past.
    feed_until(manager, pages, static_cast<uint64_t>(position_us_), now_us, true);
    for (const track &t : tracks_)
      if (t.shown) pages.restated({manager, t.id, t.reader->header().peer}, now_us);
  }
  feed_until(manager, pages, static_cast<uint64_t>(position_us_), now_us, false);
  tell_pace(manager, pages, now_us);
  return state();
}

// Tells the pages how each player shown goes now: its speed, or that it stands.
void replay::tell_pace(mg_mgr *manager, batch_sink &pages, uint64_t now_us) {
  for (const track &t : tracks_)
    if (t.shown) pages.paced({manager, t.id, t.reader->header().peer}, speed_, playing_, now_us);
}

std::string replay::state() const {
  char numbers[160];
  std::snprintf(numbers, sizeof(numbers), "\"playing\":%s,\"speed\":%.2f,\"at_ms\":%.0f,\"length_ms\":%.0f",
                playing_ ? "true" : "false", speed_, position_us_ / 1000, length_us() / 1000.0);
  std::string out;
  json_writer json(out);
  json.begin_object().members(numbers);
  if (loading_) json.members("\"loading\":true");
  json.key("players").begin_array();
  for (const track &t : tracks_) {
    const std::string &block = t.reader->header().name_block;
    json.value(std::string_view(block).substr(0, block.find('\0')));
  }
  json.end_array().end_object();
  return out;
}
