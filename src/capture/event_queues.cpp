#include "capture/event_queue.h"

event_queue<input_record> input_event_queue;
event_queue<gamepad_record> gamepad_event_queue;
