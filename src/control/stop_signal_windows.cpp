// On Windows the C runtime runs a SIGINT or SIGBREAK handler (Ctrl+C,
// Ctrl+Break) on a thread of its own (and the system a console routine, for
// the console's close, a logoff or a shutdown), an ordinary thread that may join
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

// Closing the console window, logging off and shutting down come as console
// events on a thread the system starts; when the routine returns, or after
// a few seconds (5 for a close), the system ends the process. The stop is
// carried out here, its lines printed, before the routine returns. Ctrl+C
// and Ctrl+Break are left to the C runtime's routine, which turns them into
// SIGINT and SIGBREAK.
BOOL WINAPI take_console_event(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  if (leaving.load()) return FALSE;  // the program is ending on its own
  handlers_running.fetch_add(1);
  stop_requested.store(true);
  stop_handler(SIGTERM);
  handlers_running.fetch_sub(1);
  return TRUE;
}

}  // namespace

bool stop_signal_install(void (*handler)(int signal_number)) {
  stop_handler = handler;
  installing_thread = GetCurrentThreadId();
  leaving.store(false);
  // The runtime's console routine is added by its first signal(); ours after
  // it, so that ours is asked first and can pass Ctrl+C on.
  return signal(SIGINT, take_signal) != SIG_ERR && signal(SIGBREAK, take_signal) != SIG_ERR &&
         SetConsoleCtrlHandler(take_console_event, TRUE);
}

void stop_signal_uninstall() {
  leaving.store(true);
  while (handlers_running.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  SetConsoleCtrlHandler(take_console_event, FALSE);
  signal(SIGINT, SIG_DFL);
  signal(SIGBREAK, SIG_DFL);
  std::lock_guard lock(delivery_lock);
  for (HANDLE thread : delivery_threads) {
    WaitForSingleObject(thread, 2000);  // it ends as soon as the handler has returned
    CloseHandle(thread);
  }
  delivery_threads.clear();
}
