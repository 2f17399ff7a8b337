#include "receiver/pages/press_history.h"

#include <algorithm>

namespace {

uint16_t saturated(uint64_t value) { return static_cast<uint16_t>(std::min<uint64_t>(value, UINT16_MAX)); }

}  // namespace

uint64_t press_history::kps_at(uint64_t index) const {
  const uint64_t start = index * step_us;
  if (recent_us_.empty() || recent_us_.back() + second_us <= start) return 0;  // a second and more since
  return static_cast<uint64_t>(std::count_if(recent_us_.begin(), recent_us_.end(), [&](uint64_t then) {
    return then <= start && then + second_us > start;
  }));
}

uint64_t press_history::note(uint64_t at_us, bool key) {
  const uint64_t index = at_us / step_us;
  if (ring_.empty()) {
    ring_.resize(steps);
    newest_ = index;
  }
  if (index > newest_) {  // the steps since the newest: nothing but the presses before them
    for (uint64_t each = std::max(newest_ + 1, index >= steps ? index - steps + 1 : 0); each <= index; ++each)
      ring_[each % steps] = {0, saturated(kps_at(each))};  // at most a second's steps are not 0
    newest_ = index;
  }
  std::deque<uint64_t> &recent = key ? recent_us_ : recent_clicks_us_;
  while (!recent.empty() && recent.front() + second_us <= at_us) recent.pop_front();
  recent.push_back(at_us);
  const uint64_t kps = recent_us_.size();
  if (index + steps <= newest_) return kps;  // older than what is kept
  step &at = ring_[index % steps];
  at.actions = saturated(at.actions + 1u);
  if (key) at.kps = std::max(at.kps, saturated(kps));
  return kps;
}

void press_history::write(json_writer &json, uint64_t now_us, size_t count) const {
  count = std::min(count, steps);
  if (ring_.empty() || count == 0) return;
  const uint64_t now = std::max(now_us / step_us, newest_);
  const uint64_t oldest = now + 1 >= count ? now + 1 - count : 0;
  // A step of the last ten minutes; one since the newest press holds what
  // the window held at its start.
  const auto at = [&](uint64_t index) {
    if (index > newest_) return step{0, saturated(kps_at(index))};
    return index + steps <= newest_ ? step{} : ring_[index % steps];
  };
  uint64_t first = oldest;
  while (first <= now && at(first).actions == 0) ++first;
  if (first > now) return;
  json.key("history").begin_object().key("step_ms").value(step_us / 1000);
  for (const bool kps : {true, false}) {
    json.key(kps ? "kps" : "actions").begin_array();
    for (uint64_t index = first; index <= now; ++index)
      json.value(uint64_t{kps ? at(index).kps : at(index).actions});
    json.end_array();
  }
  for (const auto &[name, recent] :
       {std::pair{"recent_keys_us", &recent_us_}, {"recent_clicks_us", &recent_clicks_us_}}) {
    json.key(name).begin_array();
    for (const uint64_t then : *recent)
      if (then <= now_us && then + second_us > now_us) json.value(now_us - then);
    json.end_array();
  }
  json.end_object();
}
