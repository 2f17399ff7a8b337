// clock_wrap_stream: the client's network path with the performance counter
// replaced at its link seam (the import entry of QueryPerformanceCounter),
// started so that the programs' clock reads 2 s short of 2^32 ms, the
// point where a 32-bit millisecond clock (GetTickCount) wraps. It streams
// numbered key records at 200 a second for 5 s across that point to the
// server at the URL it is given, and says what the clock read and how close
// two batches came.
//   clock_wrap_stream <ws://host:port/>
// winsock2.h first: mongoose.h includes it, and it must come before windows.h.
#include <winsock2.h>

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>

#include "capture/event_queue.h"
#include "control/settings.h"
#include "eventually.h"
#include "net/net_client.h"
#include "wire/records.h"

namespace {

constexpr uint64_t start_ms = (uint64_t{1} << 32) - 2000;

BOOL WINAPI shifted_counter(LARGE_INTEGER *counter) {
  using counter_fn = BOOL(WINAPI *)(LARGE_INTEGER *);
  static const auto real = reinterpret_cast<counter_fn>(
      reinterpret_cast<void *>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "QueryPerformanceCounter")));
  static const LONGLONG offset = [] {
    LARGE_INTEGER frequency, now;
    QueryPerformanceFrequency(&frequency);
    real(&now);
    return static_cast<LONGLONG>(start_ms / 1000 * static_cast<uint64_t>(frequency.QuadPart)) - now.QuadPart;
  }();
  const BOOL got = real(counter);
  counter->QuadPart += offset;
  return got;
}

std::atomic<uint64_t> last_handover_us{0}, closest_us{UINT64_MAX};

}  // namespace

extern "C" {
void *__imp_QueryPerformanceCounter = reinterpret_cast<void *>(&shifted_counter);
}

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: clock_wrap_stream <ws://host:port/>\n");
    return 2;
  }
  client_config.host = argv[1];
  std::memcpy(client_config.name, "wrap", 4);
  client_config.keyboard = 1;
  net_handover_observer.store([](uint64_t us, size_t) {
    const uint64_t last = last_handover_us.exchange(us);
    if (last) closest_us.store(std::min(closest_us.load(), us - last));
  });
  std::printf("seam: the clock starts at %llu ms\n", static_cast<unsigned long long>(mg_millis()));
  if (!net_start() || !eventually([] { return net_connected.load(); }, std::chrono::milliseconds(5000)))
    return 1;
  auto next = std::chrono::steady_clock::now();
  for (uint32_t serial = 0; serial < 1000; ++serial) {
    input_record record{};
    std::memcpy(record.bytes, &serial, 4);  // its time: the serial number
    write_field(record, input_field::type, serial % 2 ? input_key_released : input_key_pressed);
    write_field(record, input_field::keycode, uint16_t{0x1E});
    input_event_queue.push(record);
    next += std::chrono::milliseconds(5);
    std::this_thread::sleep_until(next);
  }
  const bool sent = eventually([] { return event_queues_idle.load(); }, std::chrono::milliseconds(5000));
  std::printf("seam: the clock ends at %llu ms; the closest batches %llu us apart\n",
              static_cast<unsigned long long>(mg_millis()),
              static_cast<unsigned long long>(closest_us.load()));
  std::fflush(stdout);
  net_stop();
  return sent && !net_failed.load() ? 0 : 1;
}
