// On Windows the C runtime runs a SIGINT or SIGBREAK handler (Ctrl+C,
// Ctrl+Break) on a thread of its own, an ordinary thread that may join
// others: the handler is called there directly. The runtime resets a
// handler to the default after each delivery, so it is installed again.
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "control/stop_signal.h"

std::atomic<bool> stop_requested{false};

namespace {

void (*stop_handler)(int) = nullptr;
std::atomic<int> handlers_running{0};
std::atomic<bool> leaving{false};

void take_signal(int signal_number) {
  signal(signal_number, take_signal);
  if (leaving.load()) return;
  handlers_running.fetch_add(1);
  if (!leaving.load()) {
    stop_requested.store(true);
    stop_handler(signal_number);
  }
  handlers_running.fetch_sub(1);
}

}  // namespace

bool stop_signal_install(void (*handler)(int signal_number)) {
  stop_handler = handler;
  return signal(SIGINT, take_signal) != SIG_ERR && signal(SIGBREAK, take_signal) != SIG_ERR;
}

void stop_signal_uninstall() {
  // The runtime's thread cannot be joined; a handler that has begun is
  // waited for instead, so that none outlives main.
  leaving.store(true);
  while (handlers_running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  signal(SIGINT, SIG_DFL);
  signal(SIGBREAK, SIG_DFL);
}
