#include "fake_uiohook.h"

#include <condition_variable>
#include <mutex>

fake_hook_script fake_hook;
std::atomic<int> fake_hook_runs{0};

namespace {
logger_t installed_logger = nullptr;
dispatcher_t installed_dispatcher = nullptr;
std::mutex stop_lock;
std::condition_variable stopped;
bool run_waiting = false;   // a hook_run is on that waits for hook_stop
bool stop_pending = false;  // a hook_stop it has not yet taken
}  // namespace

void fake_hook_log(unsigned int level, const char *text) { installed_logger(level, "%s", text); }

extern "C" {
void hook_set_logger_proc(logger_t logger_proc) { installed_logger = logger_proc; }
void hook_set_dispatch_proc(dispatcher_t dispatch_proc) { installed_dispatcher = dispatch_proc; }
int hook_run() {
  ++fake_hook_runs;
  if (fake_hook.runs_until_stopped) {
    std::lock_guard lock(stop_lock);
    run_waiting = true;  // from here on a stop counts, also one its own events cause
  }
  if (fake_hook.on_run) fake_hook.on_run();
  for (uiohook_event &e : fake_hook.events) installed_dispatcher(&e);
  if (fake_hook.runs_until_stopped) {
    std::unique_lock lock(stop_lock);
    stopped.wait(lock, [] { return stop_pending; });
    stop_pending = run_waiting = false;
  }
  return fake_hook.run_status;
}
int hook_stop() {
  std::lock_guard lock(stop_lock);
  ++fake_hook.stop_calls;
  stop_pending = run_waiting;
  stopped.notify_all();
  return fake_hook.stop_status;
}
// The library's tables, read anew when the layout changes: nothing to read here.
void load_input_helper() {}
void unload_input_helper() {}
}
