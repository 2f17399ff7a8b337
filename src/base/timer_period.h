// The system's timer for the run. Windows rounds every wait with a timeout
// (mongoose's poll, sleeps) up to its timer tick, 15.6 ms unless a process
// asks for a finer one; it may also slow a background process down or ignore
// its request. Elsewhere the waits are as long as asked and this does nothing.
#pragma once

/**
 * Asks for a 1 ms timer tick, and that the process be neither slowed down
 * (EcoQoS) nor have its timer request ignored while its windows are hidden.
 * A second call without timer_period_end in between does nothing.
 */
void timer_period_begin();

/** Gives back what timer_period_begin asked for; does nothing when it holds nothing. */
void timer_period_end();
