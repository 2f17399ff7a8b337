#include "capture/library_pins.h"

#include <windows.h>

#include <atomic>

void library_pins_take() {
  // wine 8's XInput1_4.dll: when the last reference is freed, its update
  // thread signals DllMain(DLL_PROCESS_DETACH)'s wait and only then returns
  // through code of the DLL being unmapped, and faults there. SDL_Quit frees
  // the last reference SDL holds; this one is never freed. Windows' own
  // XInput does not do this, and keeping it loaded costs nothing there.
  static std::atomic<bool> taken{false};
  if (!taken.exchange(true)) LoadLibraryW(L"XInput1_4.dll");
}
