// The wire layer stands on base: reading it compiles (the check above is
// not failing for a reason of its own).
#include "base/json_writer.h"
#include "wire/records.h"
