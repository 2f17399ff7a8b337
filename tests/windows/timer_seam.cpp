// The run's timer calls replaced at their link seam: the import entries of
// winmm's timeBeginPeriod and timeEndPeriod and kernel32's
// SetProcessInformation point here instead, and each call is written to
// standard output as a line among the program's own, in order.
#include <windows.h>

#include <cstdio>

namespace {

MMRESULT WINAPI begin_period(UINT period) {
  std::printf("seam: timeBeginPeriod %u\n", period);
  std::fflush(stdout);
  return TIMERR_NOERROR;
}

MMRESULT WINAPI end_period(UINT period) {
  std::printf("seam: timeEndPeriod %u\n", period);
  std::fflush(stdout);
  return TIMERR_NOERROR;
}

BOOL WINAPI set_process_information(HANDLE, PROCESS_INFORMATION_CLASS information_class, LPVOID information,
                                    DWORD size) {
  if (information_class == ProcessPowerThrottling && size == sizeof(PROCESS_POWER_THROTTLING_STATE)) {
    const auto *state = static_cast<const PROCESS_POWER_THROTTLING_STATE *>(information);
    std::printf("seam: SetProcessInformation throttling version %lu control %#lx state %#lx\n",
                state->Version, state->ControlMask, state->StateMask);
  } else {
    std::printf("seam: SetProcessInformation class %d\n", static_cast<int>(information_class));
  }
  std::fflush(stdout);
  return TRUE;
}

}  // namespace

extern "C" {
void *__imp_timeBeginPeriod = reinterpret_cast<void *>(&begin_period);
void *__imp_timeEndPeriod = reinterpret_cast<void *>(&end_period);
void *__imp_SetProcessInformation = reinterpret_cast<void *>(&set_process_information);
}
