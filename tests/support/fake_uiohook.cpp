#include "fake_uiohook.h"

fake_hook_script fake_hook;

namespace {
logger_t installed_logger = nullptr;
dispatcher_t installed_dispatcher = nullptr;
}  // namespace

void fake_hook_log(unsigned int level, const char *text) { installed_logger(level, "%s", text); }

extern "C" {
void hook_set_logger_proc(logger_t logger_proc) { installed_logger = logger_proc; }
void hook_set_dispatch_proc(dispatcher_t dispatch_proc) { installed_dispatcher = dispatch_proc; }
int hook_run() {
  for (uiohook_event &e : fake_hook.events) installed_dispatcher(&e);
  return fake_hook.run_status;
}
int hook_stop() {
  ++fake_hook.stop_calls;
  return fake_hook.stop_status;
}
}
