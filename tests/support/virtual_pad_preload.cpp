// Preloaded into an unmodified cv_client (LD_PRELOAD), this gives the
// process a virtual gamepad once SDL is up, which plays a fixed sequence:
// button 0 down, button 0 up, left stick x to 12345, then it is unplugged.
// Between steps it waits CV_TEST_PAD_STEP_MS (default 100) milliseconds.
#include <SDL3/SDL.h>
#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "virtual_gamepad.h"

namespace {

std::atomic<bool> leaving{false};
// Set once the program's SDL_Init has returned: SDL counts a subsystem as
// started before its start is done, so a pad attached as soon as
// SDL_WasInit says so would race SDL's own set-up of the gamepads.
std::atomic<bool> sdl_started{false};

// Waits by the clock, not by counting sleeps: under load a 1 ms sleep lasts
// longer, and the script's steps would drift by as much.
void wait_ms(int ms) {
  const Uint64 end = SDL_GetTicks() + static_cast<Uint64>(ms);
  while (SDL_GetTicks() < end && !leaving.load()) SDL_Delay(1);
}

void play() {
  // Started before main blocks its stop signals: this thread must not take
  // one in the program's place (SDL's handler would turn it into a quit).
  sigset_t all;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, nullptr);
  while (!leaving.load() && (!sdl_started.load() || SDL_WasInit(SDL_INIT_GAMEPAD) == 0)) SDL_Delay(2);
  if (leaving.load()) return;
  const char *step_text = std::getenv("CV_TEST_PAD_STEP_MS");
  const int step = step_text ? std::atoi(step_text) : 100;
  play_scripted_pad(wait_ms, step);
  SDL_CleanupTLS();  // this thread is not SDL's; free its error buffer
}

// Detached: the process under test knows nothing of this thread and must
// not wait for it; at unload it is only told to leave.
__attribute__((constructor)) void start_player() { std::thread(play).detach(); }
__attribute__((destructor)) void stop_player() { leaving.store(true); }

}  // namespace

// The program's SDL_Init, through this library: the real one, then the
// player may start.
extern "C" SDL_DECLSPEC bool SDLCALL SDL_Init(SDL_InitFlags flags) {
  using init_function = bool (*)(SDL_InitFlags);
  static const auto real = reinterpret_cast<init_function>(dlsym(RTLD_NEXT, "SDL_Init"));
  const bool started = real && real(flags);
  if (started) sdl_started.store(true);
  return started;
}
