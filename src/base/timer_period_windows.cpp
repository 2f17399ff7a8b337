// A 1 ms tick for the 5 ms cycles. Since Windows 10 2004 a process gets a
// finer tick only when it asks for one itself, and since Windows 11 a
// process whose windows are all hidden (the gamepad window) has its request
// ignored unless it opts out of that throttling; EcoQoS would also put a
// background process on efficiency cores while a game runs.
#include <windows.h>

#include <mmsystem.h>

#include <atomic>

#include "base/timer_period.h"

namespace {

std::atomic<bool> held{false};
constexpr UINT period_ms = 1;

// The process's power throttling: the bits of control_mask taken out of the
// system's hands and set to state_mask; a mask of 0 gives them back.
void set_throttling(ULONG control_mask, ULONG state_mask) {
  PROCESS_POWER_THROTTLING_STATE state{};
  state.Version = PROCESS_POWER_THROTTLING_CURRENT_VERSION;
  state.ControlMask = control_mask;
  state.StateMask = state_mask;
  // Before Windows 8 there is no such setting, and before Windows 11 no
  // timer-resolution bit: the call fails, and the tick alone is asked for.
  SetProcessInformation(GetCurrentProcess(), ProcessPowerThrottling, &state, sizeof(state));
}

}  // namespace

void timer_period_begin() {
  if (held.exchange(true)) return;
  set_throttling(PROCESS_POWER_THROTTLING_EXECUTION_SPEED | PROCESS_POWER_THROTTLING_IGNORE_TIMER_RESOLUTION,
                 0);
  timeBeginPeriod(period_ms);
}

void timer_period_end() {
  if (!held.exchange(false)) return;
  timeEndPeriod(period_ms);
  set_throttling(0, 0);
}
