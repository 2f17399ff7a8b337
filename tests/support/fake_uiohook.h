// A stand-in for the hook library's four calls, linked in its place, for the
// statuses the real library cannot be made to return.
#pragma once

#include <uiohook.h>

#include <vector>

struct fake_hook_script {
  int run_status = UIOHOOK_SUCCESS;   // what hook_run returns
  int stop_status = UIOHOOK_SUCCESS;  // what hook_stop returns
  std::vector<uiohook_event> events;  // dispatched by hook_run before it returns
  int stop_calls = 0;
};

extern fake_hook_script fake_hook;

/** Calls the installed logger as the library would. */
void fake_hook_log(unsigned int level, const char *text);
