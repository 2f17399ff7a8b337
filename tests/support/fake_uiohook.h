// A stand-in for the hook library's four calls, linked in its place, for the
// statuses the real library cannot be made to return.
#pragma once

#include <uiohook.h>

#include <atomic>
#include <vector>

struct fake_hook_script {
  int run_status = UIOHOOK_SUCCESS;   // what hook_run returns
  int stop_status = UIOHOOK_SUCCESS;  // what hook_stop returns
  std::vector<uiohook_event> events;  // dispatched by each hook_run
  bool runs_until_stopped = false;    // hook_run then waits for a hook_stop, as the real one
  void (*on_run)() = nullptr;         // called by each hook_run, on its thread, first
  int stop_calls = 0;
};

extern fake_hook_script fake_hook;
/** hook_run calls so far; the test resets it. */
extern std::atomic<int> fake_hook_runs;

/** Calls the installed logger as the library would. */
void fake_hook_log(unsigned int level, const char *text);
