// Windows: Raw Input on a message-only window of a thread of its own,
// registered with RIDEV_INPUTSINK so that it hears the mouse whichever
// window has the focus (a game's too): a relative device's counts
// (MOUSE_MOVE_RELATIVE) become relative-motion records; an absolute one's
// (a tablet, a remote desktop's pointer) move no aim and are left out.
#include "capture/raw_motion.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <thread>

#include "base/console.h"
#include "capture/dispatch.h"
#include "wire/records.h"

namespace {

std::thread reader;
std::atomic<DWORD> reader_id{0};

// A mouse's input fits a RAWINPUT: one call reads it (another device's,
// larger, is not read and not wanted).
void take(HRAWINPUT handle) {
  RAWINPUT input;
  UINT size = sizeof(input);
  if (GetRawInputData(handle, RID_INPUT, &input, &size, sizeof(RAWINPUTHEADER)) == static_cast<UINT>(-1))
    return;
  if (input.header.dwType != RIM_TYPEMOUSE || (input.data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) return;
  relative_motion_records(input.data.mouse.lLastX, input.data.mouse.lLastY,
                          static_cast<DWORD>(GetMessageTime()), capture_last_mask(), capture_dispatch);
}

LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_INPUT) take(reinterpret_cast<HRAWINPUT>(lparam));
  return DefWindowProcW(window, message, wparam, lparam);
}

void read_motion(std::promise<bool> started) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSW type{};
  type.lpfnWndProc = window_proc;
  type.hInstance = instance;
  type.lpszClassName = L"cv_client raw motion";
  RegisterClassW(&type);
  const HWND window =
      CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
  RAWINPUTDEVICE mouse{0x01, 0x02, RIDEV_INPUTSINK, window};  // generic desktop: the mouse
  if (!window || !RegisterRawInputDevices(&mouse, 1, sizeof(mouse))) {
    if (window) DestroyWindow(window);
    started.set_value(false);
    return;
  }
  MSG message;
  PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, for the stop
  reader_id.store(GetCurrentThreadId());
  started.set_value(true);
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  mouse.dwFlags = RIDEV_REMOVE;
  mouse.hwndTarget = nullptr;
  RegisterRawInputDevices(&mouse, 1, sizeof(mouse));
  DestroyWindow(window);
}

}  // namespace

bool raw_motion_start() {
  std::promise<bool> started;
  std::future<bool> up = started.get_future();
  reader = std::thread(read_motion, std::move(started));
  if (up.get()) return true;
  reader.join();
  console_line(level_info, "Raw Input could not be read: the pointer's positions alone are sent\n");
  return false;
}

void raw_motion_stop() {
  if (!reader.joinable()) return;
  PostThreadMessageW(reader_id.load(), WM_QUIT, 0, 0);
  reader.join();
}
