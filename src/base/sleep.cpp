#include "base/sleep.h"

#include <chrono>
#include <thread>

void sleep_ms(uint64_t milliseconds) {
  using clock = std::chrono::steady_clock;
  const clock::time_point start = clock::now();
  const auto room = std::chrono::duration_cast<std::chrono::milliseconds>(clock::time_point::max() - start);
  const clock::time_point deadline = milliseconds >= static_cast<uint64_t>(room.count())
                                         ? clock::time_point::max()
                                         : start + std::chrono::milliseconds(milliseconds);
  constexpr auto slice = std::chrono::hours(24);
  for (clock::time_point now = start; now < deadline; now = clock::now()) {
    const auto left = deadline - now;
    std::this_thread::sleep_for(left < slice ? left : clock::duration(slice));
  }
}
