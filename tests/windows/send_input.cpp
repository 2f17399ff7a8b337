// send_input: plays a fixed stream of keyboard and mouse input into the
// Windows session through SendInput, as a user would type and click, for the
// hook tests under wine. The first event only warms the hook library up: it
// reads the modifier state when it sees its first event.
//   Shift+A, then B; a move; a left click; one wheel notch down.
// send_input relative: ten relative moves of 5, -3 (a mouse's own counts,
// under the threshold past which the system doubles an injected move), then
// a left click.
#include <windows.h>

#include <cstdio>
#include <cstring>

namespace {

void send(INPUT input) {
  if (SendInput(1, &input, sizeof(input)) != 1) std::fprintf(stderr, "send_input: SendInput failed\n");
  Sleep(30);
}

void key(WORD code, bool down) {
  INPUT input{};
  input.type = INPUT_KEYBOARD;
  input.ki.wVk = code;
  input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(code, MAPVK_VK_TO_VSC));
  input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
  send(input);
}

void mouse(DWORD flags, LONG dx = 0, LONG dy = 0, DWORD data = 0) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dx = dx;
  input.mi.dy = dy;
  input.mi.mouseData = data;
  input.mi.dwFlags = flags;
  send(input);
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1 && std::strcmp(argv[1], "relative") == 0) {
    mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 32768, 32768);  // warm-up
    Sleep(200);
    for (int i = 0; i < 10; ++i) mouse(MOUSEEVENTF_MOVE, 5, -3);
    mouse(MOUSEEVENTF_LEFTDOWN);
    mouse(MOUSEEVENTF_LEFTUP);
    return 0;
  }
  // Positions are absolute, in 1/65536 of the screen: the pointer stays
  // where earlier runs of the session left it.
  mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 32768, 32768);  // warm-up
  Sleep(200);
  key(VK_LSHIFT, true);  // the library takes VK_LSHIFT for a modifier, not VK_SHIFT
  key('A', true);
  key('A', false);
  key(VK_LSHIFT, false);
  key('B', true);
  key('B', false);
  mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, 16384, 16384);
  mouse(MOUSEEVENTF_LEFTDOWN);
  mouse(MOUSEEVENTF_LEFTUP);
  mouse(MOUSEEVENTF_WHEEL, 0, 0, static_cast<DWORD>(-WHEEL_DELTA));
  return 0;
}
