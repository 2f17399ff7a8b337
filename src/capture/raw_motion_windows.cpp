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
#include <vector>

#include "base/console.h"
#include "capture/dispatch.h"
#include "wire/records.h"

namespace {

std::thread reader;
std::atomic<DWORD> reader_id{0};

void take(HRAWINPUT handle) {
  UINT size = 0;
  if (GetRawInputData(handle, RID_INPUT, nullptr, &size, sizeof(RAWINPUTHEADER)) != 0 || size == 0) return;
  static thread_local std::vector<unsigned char> buffer;
  buffer.resize(size);
  if (GetRawInputData(handle, RID_INPUT, buffer.data(), &size, sizeof(RAWINPUTHEADER)) != size) return;
  const auto *input = reinterpret_cast<const RAWINPUT *>(buffer.data());
  if (input->header.dwType != RIM_TYPEMOUSE || (input->data.mouse.usFlags & MOUSE_MOVE_ABSOLUTE)) return;
  const LONG dx = input->data.mouse.lLastX, dy = input->data.mouse.lLastY;
  if (dx == 0 && dy == 0) return;
  const auto cut = [](LONG v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); };
  input_record record{};
  write_field(record, input_field::time, static_cast<uint64_t>(static_cast<DWORD>(GetMessageTime())));
  write_field(record, input_field::mask, capture_last_mask());
  write_field(record, input_field::type, uint16_t{input_mouse_moved_relative});
  write_field(record, input_field::x, cut(dx));
  write_field(record, input_field::y, cut(dy));
  capture_dispatch(record);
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
  const HWND window = CreateWindowExW(0, type.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance,
                                      nullptr);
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
