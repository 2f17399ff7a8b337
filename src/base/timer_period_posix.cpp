// POSIX systems sleep and poll for as long as asked: nothing to ask for.
#include "base/timer_period.h"

void timer_period_begin() {}
void timer_period_end() {}
