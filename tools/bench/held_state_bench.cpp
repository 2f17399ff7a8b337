// The receiver's cost per batch as the clients' names grow: what it keeps of
// each capture connection for the pages (held_state), fed a key's press and
// release in turn by N connections of N names, past the 256 names whose
// totals it counts. The time per batch should not grow with N.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>
#include <vector>

#include "receiver/pages/held_state.h"
#include "wire/batch.h"
#include "wire/records.h"

namespace {

void batches_from_many_names(benchmark::State &state) {
  const auto names = static_cast<unsigned long>(state.range(0));
  held_state held;
  std::vector<std::string> name_of;
  for (unsigned long i = 0; i < names; ++i) {
    name_of.push_back("client-" + std::to_string(i));
    held.introduce(i, name_of.back(), 0);
  }
  std::deque<input_record> records(2);
  write_field(records[0], input_field::type, uint16_t{input_key_pressed});
  write_field(records[0], input_field::keycode, uint16_t{0x30});
  write_field(records[1], input_field::type, uint16_t{input_key_released});
  write_field(records[1], input_field::keycode, uint16_t{0x30});
  batch_contents contents;
  contents.entries = {{batch_tag_input, records[0].bytes, {}}, {batch_tag_input, records[1].bytes, {}}};
  unsigned long connection = 0;
  uint64_t now_us = 1000000;
  for (auto _ : state) {
    contents.name = name_of[connection];
    now_us += 10;  // 100 events a second from each of 500 clients
    for (auto &r : records) write_field(r, input_field::time, now_us / 1000);
    benchmark::DoNotOptimize(held.take(connection, contents, 32, 32, now_us));
    connection = (connection + 1) % names;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(batches_from_many_names)->Arg(100)->Arg(250)->Arg(300)->Arg(500)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
