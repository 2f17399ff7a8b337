// Who may come in sits below the pages: the listener reading the pages'
// stream must not compile (main hands it the routes).
#include "receiver/pages/page_stream.h"
