// X11 does not remove a hook that is slow: nothing to watch.
#include "capture/hook_watch.h"

void hook_watch_start(void (*)()) {}
void hook_watch_stop() {}
void hook_watch_saw_event() {}
