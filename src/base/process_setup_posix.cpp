#include "base/process_setup.h"

// The command line already arrives as the bytes that were typed.
void process_setup(int &, char **&) {}
