#include "control/stop_signal.h"

#include <pthread.h>
#include <signal.h>

std::atomic<bool> stop_requested{false};

namespace {

// A raw pthread rather than a std::thread object: the option parser may end
// the process with exit() while the waiter runs, and a joinable std::thread
// destroyed at exit would abort the process.
pthread_t waiter;
bool waiter_running = false;
std::atomic<bool> waiter_leaving{false};
void (*stop_handler)(int) = nullptr;

// A SIGHUP the process was started with ignored (as nohup starts it) stays
// ignored: only one with its default action becomes a stop.
bool hangup_ignored_at_start() {
  struct sigaction action {};
  return sigaction(SIGHUP, nullptr, &action) == 0 && action.sa_handler == SIG_IGN;
}

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  if (!hangup_ignored_at_start()) sigaddset(&set, SIGHUP);  // the terminal closed or SSH dropped
  return set;
}

// Taken once, before any thread exists, and used by every thread after.
sigset_t taken_signals;

void *wait_for_signals(void *) {
  const sigset_t set = taken_signals;
  for (;;) {
    int signal_number = 0;
    if (sigwait(&set, &signal_number) != 0) continue;
    if (waiter_leaving.load()) return nullptr;
    stop_requested.store(true);
    stop_handler(signal_number);
  }
}

}  // namespace

bool stop_signal_install(void (*handler)(int signal_number)) {
  stop_handler = handler;
  taken_signals = stop_signals();
  pthread_sigmask(SIG_BLOCK, &taken_signals, nullptr);
  waiter_running = pthread_create(&waiter, nullptr, wait_for_signals, nullptr) == 0;
  return waiter_running;
}

void stop_signal_uninstall() {
  if (!waiter_running) return;
  waiter_leaving.store(true);
  pthread_kill(waiter, SIGTERM);
  pthread_join(waiter, nullptr);
  waiter_running = false;
}
