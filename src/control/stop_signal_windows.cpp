// On Windows the C runtime runs a SIGINT or SIGBREAK handler (Ctrl+C,
// Ctrl+Break) on a thread of its own, an ordinary thread that may join
// others: the handler is called there directly. The runtime resets a
// handler to the default after each delivery, so it is installed again.
// The runtime's thread is not ours to join, but it is waited for: a process
// that ends while that thread is still on its way out has been seen to crash.
#include <windows.h>

#include <signal.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "control/stop_signal.h"

std::atomic<bool> stop_requested{false};

namespace {

void (*stop_handler)(int) = nullptr;
std::atomic<int> handlers_running{0};
std::atomic<bool> leaving{false};
DWORD installing_thread = 0;
std::mutex delivery_lock;
std::vector<HANDLE> delivery_threads;  // the runtime's threads that ran the handler

void take_signal(int signal_number) {
  signal(signal_number, take_signal);
  if (leaving.load()) return;
  handlers_running.fetch_add(1);
  if (GetCurrentThreadId() != installing_thread) {
    if (HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId())) {
      std::lock_guard lock(delivery_lock);
      delivery_threads.push_back(thread);
    }
  }
  if (!leaving.load()) {
    stop_requested.store(true);
    stop_handler(signal_number);
  }
  handlers_running.fetch_sub(1);
}

}  // namespace

bool stop_signal_install(void (*handler)(int signal_number)) {
  stop_handler = handler;
  installing_thread = GetCurrentThreadId();
  return signal(SIGINT, take_signal) != SIG_ERR && signal(SIGBREAK, take_signal) != SIG_ERR;
}

void stop_signal_uninstall() {
  leaving.store(true);
  while (handlers_running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  signal(SIGINT, SIG_DFL);
  signal(SIGBREAK, SIG_DFL);
  std::lock_guard lock(delivery_lock);
  for (HANDLE thread : delivery_threads) {
    WaitForSingleObject(thread, 2000);  // it ends as soon as the handler has returned
    CloseHandle(thread);
  }
  delivery_threads.clear();
}
