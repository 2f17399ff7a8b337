// Windows has no display connection to lose: the hook and SDL talk to the
// window system of the session they run in, for as long as it exists.
#include "capture/display_loss.h"

std::atomic<bool> display_lost{false};
std::atomic<bool> display_exit_held{false};

void display_loss_setup(int (*)()) {}
void display_loss_leaving() {}
void display_watch(void *) {}
bool display_check_lost() { return false; }
void display_exit_if_held(int) {}
