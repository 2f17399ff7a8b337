// The pages sit above who may come in: they read its peers' names.
#include "receiver/admission/peer_name.h"
