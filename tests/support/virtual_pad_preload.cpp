// Preloaded into an unmodified cv_client (LD_PRELOAD), this gives the
// process a virtual gamepad once SDL is up, which plays a fixed sequence:
// button 0 down, button 0 up, left stick x to 12345, then it is unplugged.
// Between steps it waits CV_TEST_PAD_STEP_MS (default 100) milliseconds;
// or, with CV_TEST_PAD_STEPS_FD (a socket the test keeps the other end of),
// it takes each step when a byte comes, and answers a byte once the program
// has the step: the pad opened, or the step's event made by the program's
// own update of SDL's joysticks.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "virtual_gamepad.h"

namespace {

std::atomic<bool> leaving{false};

// Waits by the clock, not by counting sleeps: under load a 1 ms sleep lasts
// longer, and the script's steps would drift by as much.
void wait_ms(int ms) {
  const Uint64 end = SDL_GetTicks() + static_cast<Uint64>(ms);
  while (SDL_GetTicks() < end && !leaving.load()) SDL_Delay(1);
}

// The stepped script's socket, and the event its current step waits for.
int steps_fd = -1;
std::atomic<Uint32> awaited{0};
SDL_JoystickID pad_id = 0;

void answer() {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(steps_fd, &byte, 1);
}

// Runs on the thread whose update of the joysticks made the event.
bool SDLCALL seen(void *, SDL_Event *event) {
  Uint32 type = event->type;
  if (type == SDL_EVENT_GAMEPAD_AXIS_MOTION && event->gaxis.value != 12345) return true;
  if (type != 0 && awaited.compare_exchange_strong(type, 0)) answer();
  return true;
}

// Before each step: its event awaited, the test's byte read. After the
// attach, the pad counts as had once the program has opened it.
void wait_stepped(int) {
  static int step = 0;
  static const Uint32 events[] = {0, SDL_EVENT_GAMEPAD_BUTTON_DOWN, SDL_EVENT_GAMEPAD_BUTTON_UP,
                                  SDL_EVENT_GAMEPAD_AXIS_MOTION, SDL_EVENT_GAMEPAD_REMOVED};
  if (step == 1) {
    while (!leaving.load() && SDL_GetGamepadFromID(pad_id) == nullptr) SDL_Delay(1);
    answer();
  }
  char byte = 0;
  if (read(steps_fd, &byte, 1) != 1) leaving.store(true);
  if (step < 5) awaited.store(events[step]);
  ++step;
}

void play() {
  // This thread must not take a stop signal in the program's place (SDL's
  // handler would turn it into a quit).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  const char *step_text = std::getenv("CV_TEST_PAD_STEP_MS");
  const int step = step_text ? std::atoi(step_text) : 100;
  const char *fd_text = std::getenv("CV_TEST_PAD_STEPS_FD");
  if (fd_text) {
    steps_fd = std::atoi(fd_text);
    SDL_AddEventWatch(seen, nullptr);
    play_scripted_pad(wait_stepped, step, &pad_id);
  } else {
    play_scripted_pad(wait_ms, step);
  }
  SDL_CleanupTLS();  // this thread is not SDL's; free its error buffer
}

// At unload the player, if any, is only told to leave.
__attribute__((destructor)) void stop_player() { leaving.store(true); }

}  // namespace

// The program's SDL_Init, through this library: the real one, then, once
// the gamepads are up, the player. It starts here and not as the library
// loads: SDL counts a subsystem as started before its start is done (a pad
// attached then races SDL's own set-up), and a thread made while the
// process's libraries are still being initialised has crashed
// ThreadSanitizer's runtime. Detached: the program knows nothing of it.
extern "C" SDL_DECLSPEC bool SDLCALL SDL_Init(SDL_InitFlags flags) {
  using init_function = bool (*)(SDL_InitFlags);
  static const auto real = reinterpret_cast<init_function>(dlsym(RTLD_NEXT, "SDL_Init"));
  const bool started = real && real(flags);
  static std::atomic<bool> playing{false};
  if (started && SDL_WasInit(SDL_INIT_GAMEPAD) != 0 && !playing.exchange(true)) std::thread(play).detach();
  return started;
}
