#include "capture/event_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

input_record numbered(uint32_t producer, uint32_t serial) {
  // Zeroed first, so the bytes after the two numbers have a fixed value.
  input_record r{};
  std::memcpy(r.bytes, &producer, 4);
  std::memcpy(r.bytes + 4, &serial, 4);
  return r;
}

uint32_t field(const input_record &r, size_t at) {
  uint32_t value;
  std::memcpy(&value, r.bytes + at, sizeof(value));
  return value;
}

TEST(EventQueue, EmptyDrainReturnsFalseAndVisitsNothing) {
  event_queue<input_record> queue;
  int visits = 0;
  EXPECT_FALSE(queue.drain([&](const input_record &) { ++visits; }));
  // The callback must not run at all on an empty queue, and no storage is taken before the first
  // push.
  EXPECT_EQ(visits, 0);
  EXPECT_EQ(queue.capacity(), 0u);
}

TEST(EventQueue, GrowsByHalvesAndKeepsOrderAndCapacity) {
  event_queue<input_record> queue;
  std::vector<size_t> capacities;
  for (uint32_t i = 0; i < 10; ++i) {
    queue.push(numbered(0, i));
    capacities.push_back(queue.capacity());
  }
  // max(c + c/2, count + 1): 1, 2, 3, 4, 6, 6, 9, 9, 9, 13
  EXPECT_EQ(capacities, (std::vector<size_t>{1, 2, 3, 4, 6, 6, 9, 9, 9, 13}));
  std::vector<uint32_t> seen;
  EXPECT_TRUE(queue.drain([&](const input_record &r) { seen.push_back(field(r, 4)); }));
  EXPECT_EQ(seen, (std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(queue.capacity(), 13u);
  EXPECT_FALSE(queue.drain([](const input_record &) {}));
}

TEST(EventQueue, TakeAppendsInOrderAndLeavesTheQueueEmptyWithItsCapacity) {
  event_queue<input_record> queue;
  std::vector<input_record> out{numbered(9, 99)};
  EXPECT_FALSE(queue.take(out));
  for (uint32_t i = 0; i < 3; ++i) queue.push(numbered(0, i));
  EXPECT_TRUE(queue.take(out));
  std::vector<uint32_t> seen;
  for (const input_record &r : out) seen.push_back(field(r, 4));
  EXPECT_EQ(seen, (std::vector<uint32_t>{99, 0, 1, 2}));
  EXPECT_EQ(queue.count(), 0u);
  EXPECT_EQ(queue.capacity(), 3u);
}

TEST(EventQueue, GamepadRecordsAreCopiedWhole) {
  event_queue<gamepad_record> queue;
  gamepad_record r;
  for (size_t i = 0; i < sizeof(r.bytes); ++i) r.bytes[i] = static_cast<unsigned char>(i * 7);
  queue.push(r);
  queue.drain(
      [&](const gamepad_record &got) { EXPECT_EQ(std::memcmp(got.bytes, r.bytes, sizeof(r.bytes)), 0); });
}

// Producers race with a drainer: every record comes out exactly once, and
// each producer's records in the order it pushed them.
TEST(EventQueue, ConcurrentProducersAndDrainerLoseNothing) {
  event_queue<input_record> queue;
  constexpr uint32_t producers = 3, per_producer = 20000;
  std::atomic<bool> done{false};
  // The next serial expected from each producer. This, total and in_order are touched by the
  // drainer thread alone until join(), so they need no lock.
  std::vector<uint32_t> next(producers, 0);
  uint64_t total = 0;
  bool in_order = true;
  std::thread drainer([&] {
    auto take = [&](const input_record &r) {
      const uint32_t p = field(r, 0), s = field(r, 4);
      if (p >= producers || s != next[p]) in_order = false;
      // Resuming from the serial just seen keeps next in step after a gap. The bound check keeps a
      // garbled producer number from writing outside the vector.
      if (p < producers) next[p] = s + 1;
      ++total;
    };
    while (!done.load()) queue.drain(take);
    // Records pushed after the loop's last drain are still queued when done is seen; this drain
    // takes them. It is enough because done is set only after the producers are joined.
    queue.drain(take);
  });
  std::vector<std::thread> threads;
  for (uint32_t p = 0; p < producers; ++p)
    threads.emplace_back([&, p] {
      for (uint32_t s = 0; s < per_producer; ++s) queue.push(numbered(p, s));
    });
  for (auto &t : threads) t.join();
  done.store(true);
  drainer.join();
  EXPECT_TRUE(in_order);
  EXPECT_EQ(total, uint64_t{producers} * per_producer);
}

}  // namespace
