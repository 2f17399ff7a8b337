#include "control/settings.h"

client_settings client_config{};
