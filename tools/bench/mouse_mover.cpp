// mouse_mover: moves the Windows pointer back and forth every millisecond for
// a number of seconds, through SendInput, so that input flows steadily while
// the client's cycle is measured (scripts/bench windows-cycle).
//   mouse_mover [seconds]    default 10
#include <windows.h>

#include <cstdlib>

int main(int argc, char **argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
  timeBeginPeriod(1);  // this tool's own 1 ms steps
  const DWORD end = GetTickCount() + static_cast<DWORD>(seconds) * 1000;
  for (LONG step = 0; static_cast<LONG>(GetTickCount() - end) < 0; ++step) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dx = step % 2 ? 1 : -1;
    input.mi.dwFlags = MOUSEEVENTF_MOVE;
    SendInput(1, &input, sizeof(input));
    Sleep(1);
  }
  timeEndPeriod(1);
  return 0;
}
