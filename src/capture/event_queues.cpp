#include "capture/event_queue.h"

event_queue<input_record> input_event_queue;
event_queue<gamepad_record> gamepad_event_queue;

std::atomic<bool> event_queues_idle{false};

namespace {
std::atomic<void (*)()> installed_waker{nullptr};
}

void event_queues_set_waker(void (*waker)()) { installed_waker.store(waker); }

void event_queues_wake() {
  if (void (*waker)() = installed_waker.load()) waker();
}
