// Windows: the hook library follows the layout itself, the foreground
// thread's (GetKeyboardLayout) looked at as each key is turned into what
// it types; nothing to watch.
#include "capture/keyboard_watch.h"

void keyboard_watch_start() {}
void keyboard_watch_stop() {}
void keyboard_watch_follow() {}
