// Windows has no display connection to lose: the hook and SDL talk to the
// window system of the session they run in, for as long as it exists.
#include "capture/display_loss.h"

std::atomic<bool> display_lost{false};

void display_watch(void *) {}
