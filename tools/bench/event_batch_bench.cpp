// Costs of the hot paths: one push on the input path, and the network
// thread's build of one batch with 1 to 1000 records. Counters report per-
// record time and whether steady state grew any storage (it must not).
#include <benchmark/benchmark.h>

#include "capture/event_queue.h"
#include "control/settings.h"
#include "net/event_batch.h"
#include "net/input_state.h"

namespace {

void push_input_record(benchmark::State &state) {
  event_queue<input_record> queue;
  input_record record{};
  size_t pushed = 0;
  for (auto _ : state) {
    queue.push(record);
    if (++pushed == 4096) {  // drain now and then, as the network thread does
      queue.drain([](const input_record &) {});
      pushed = 0;
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(push_input_record);

// An input record of a type: 4 a key press, 11 a mouse move.
input_record record_of(uint16_t type, uint16_t code) {
  input_record record{};
  std::memcpy(record.bytes + 12, &type, 2);
  std::memcpy(record.bytes + 14, &code, 2);
  return record;
}

// The configuration the batch benchmarks run with: keyboard and mouse.
void configure_for_input() {
  client_config = {};
  std::memcpy(client_config.name, "bench", 5);
  client_config.keyboard = client_config.mouse = 1;
}

// Key presses and releases and moves, alternating.
const input_record alternating[] = {record_of(4, 0x30), record_of(11, 0), record_of(5, 0x30),
                                    record_of(11, 0)};

void count_per_record(benchmark::State &state, size_t records) {
  state.counters["ns_per_record"] =
      benchmark::Counter(static_cast<double>(state.iterations() * records),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The network thread's build, which also notes what the server is told:
// key presses and releases and moves, alternating.
void build_noted_batch(benchmark::State &state) {
  configure_for_input();
  const auto records = static_cast<size_t>(state.range(0));
  byte_buffer buffer(299);
  static input_state told;
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < records; ++i) input_event_queue.push(alternating[i % 4]);
    state.ResumeTiming();
    benchmark::DoNotOptimize(build_event_batch(buffer, told));
  }
  count_per_record(state, records);
}
BENCHMARK(build_noted_batch)->Arg(1)->Arg(100)->Arg(1000);

// Holding input back while the server does not keep up: per record, then
// one catch-up batch.
void hold_then_catch_up(benchmark::State &state) {
  configure_for_input();
  const auto records = static_cast<size_t>(state.range(0));
  byte_buffer buffer(299);
  static input_state held;
  for (auto _ : state) {
    for (size_t i = 0; i < records; ++i) held.hold(alternating[i % 4]);
    benchmark::DoNotOptimize(build_catch_up_batch(buffer, held));
  }
  count_per_record(state, records);
}
BENCHMARK(hold_then_catch_up)->Arg(1000)->Arg(100000);

void build_batch(benchmark::State &state) {
  client_config = {};
  std::memcpy(client_config.name, "bench", 5);
  client_config.keyboard = 1;
  const auto records = static_cast<size_t>(state.range(0));
  byte_buffer buffer(299);
  input_record record{};
  // Warm up: let the queue and the buffer reach their steady size.
  for (size_t i = 0; i < records; ++i) input_event_queue.push(record);
  build_event_batch(buffer);
  const uint64_t buffer_capacity = buffer.capacity();
  const size_t queue_capacity = input_event_queue.capacity();
  for (auto _ : state) {
    state.PauseTiming();
    for (size_t i = 0; i < records; ++i) input_event_queue.push(record);
    state.ResumeTiming();
    benchmark::DoNotOptimize(build_event_batch(buffer));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(records));
  count_per_record(state, records);
  state.counters["steady_growths"] =
      (buffer.capacity() != buffer_capacity) + (input_event_queue.capacity() != queue_capacity);
}
BENCHMARK(build_batch)->Arg(1)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
