#include "capture/library_pins.h"

void library_pins_take() {}
