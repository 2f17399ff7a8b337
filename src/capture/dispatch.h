// The one entry of keyboard and mouse events into the program: each source
// (the hook library's adapter, the Linux input devices) hands it the wire's
// own record, here filtered by the settings and queued for the network
// thread; the hook's "enabled" and "disabled" reports start and end its run.
#pragma once

#include "wire/records.h"

/** Takes one event from a source, on the source's thread. */
void capture_dispatch(const input_record &record);

/** The mask (modifiers, lock lights, buttons) of the last keyboard or mouse event dispatched. */
uint32_t capture_last_mask();
