#include "capture/gamepad_capture.h"

#include <chrono>
#include <cstddef>
#include <system_error>

#include "base/console.h"
#include "capture/display_loss.h"
#include "capture/event_queue.h"
#include "capture/library_pins.h"

std::atomic<bool> gamepad_running{false};
std::atomic<bool> gamepad_failed{false};
std::thread gamepad_thread;
// Set by the gamepad thread as it ends; cleared by gamepad_start.
static std::atomic<bool> gamepad_thread_done{false};
// Serialises gamepad_start and gamepad_stop; the gamepad thread never takes it.
static std::mutex gamepad_control_lock;
// The hidden window; touched only by the gamepad thread.
static SDL_Window *gamepad_window = nullptr;
std::unordered_map<SDL_JoystickID, SDL_Gamepad *> gamepad_table;

namespace {

void queue_event(const SDL_Event &event) { gamepad_event_queue.push(gamepad_record_from_event(event)); }

// The record's fields are SDL's own, where SDL puts them.
static_assert(gamepad_field::type.offset == offsetof(SDL_CommonEvent, type));
static_assert(gamepad_field::timestamp.offset == offsetof(SDL_CommonEvent, timestamp));
static_assert(gamepad_field::which.offset == offsetof(SDL_GamepadDeviceEvent, which));
static_assert(gamepad_field::which.offset == offsetof(SDL_GamepadAxisEvent, which));
static_assert(gamepad_field::which.offset == offsetof(SDL_GamepadButtonEvent, which));
static_assert(gamepad_field::axis.offset == offsetof(SDL_GamepadAxisEvent, axis));
static_assert(gamepad_field::value.offset == offsetof(SDL_GamepadAxisEvent, value));
static_assert(gamepad_field::button.offset == offsetof(SDL_GamepadButtonEvent, button));
static_assert(gamepad_field::down.offset == offsetof(SDL_GamepadButtonEvent, down));
static_assert(gamepad_event_axis == uint32_t{SDL_EVENT_GAMEPAD_AXIS_MOTION});
static_assert(gamepad_event_button_down == uint32_t{SDL_EVENT_GAMEPAD_BUTTON_DOWN});
static_assert(gamepad_event_button_up == uint32_t{SDL_EVENT_GAMEPAD_BUTTON_UP});
static_assert(gamepad_event_added == uint32_t{SDL_EVENT_GAMEPAD_ADDED});
static_assert(gamepad_event_removed == uint32_t{SDL_EVENT_GAMEPAD_REMOVED});

void gamepad_added(SDL_JoystickID id) {
  console_line(level_info, "Found gamepad with id %i\n", static_cast<int>(id));
  // SDL may announce one gamepad twice. Opening it again would take a second
  // reference that the single close on removal never gives back.
  const auto found = gamepad_table.find(id);
  if (found != gamepad_table.end() && found->second) return;
  gamepad_table[id] = SDL_OpenGamepad(id);
}

void gamepad_removed(SDL_JoystickID id) {
  console_line(level_info, "Gamepad with id %i disconnected\n", static_cast<int>(id));
  const auto found = gamepad_table.find(id);
  SDL_CloseGamepad(found != gamepad_table.end() ? found->second : nullptr);
  if (found != gamepad_table.end()) gamepad_table.erase(found);
}

void handle_event(const SDL_Event &event) {
  switch (event.type) {
    case SDL_EVENT_QUIT: gamepad_running.exchange(false); break;
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP: queue_event(event); break;
    case SDL_EVENT_GAMEPAD_ADDED:
      gamepad_added(event.gdevice.which);
      queue_event(event);
      break;
    case SDL_EVENT_GAMEPAD_REMOVED:
      gamepad_removed(event.gdevice.which);
      queue_event(event);
      break;
    default: break;
  }
}

}  // namespace

gamepad_record gamepad_record_from_event(const SDL_Event &event) {
  static_assert(sizeof(SDL_Event) == sizeof(gamepad_record));
  gamepad_record record{};
  write_field(record, gamepad_field::type, event.type);
  write_field(record, gamepad_field::timestamp, event.common.timestamp);
  switch (event.type) {
    case SDL_EVENT_GAMEPAD_AXIS_MOTION:
      write_field(record, gamepad_field::which, event.gaxis.which);
      write_field(record, gamepad_field::axis, event.gaxis.axis);
      write_field(record, gamepad_field::value, event.gaxis.value);
      break;
    case SDL_EVENT_GAMEPAD_BUTTON_DOWN:
    case SDL_EVENT_GAMEPAD_BUTTON_UP:
      write_field(record, gamepad_field::which, event.gbutton.which);
      write_field(record, gamepad_field::button, event.gbutton.button);
      write_field(record, gamepad_field::down, event.gbutton.down ? 1 : 0);
      break;
    case SDL_EVENT_GAMEPAD_ADDED:
    case SDL_EVENT_GAMEPAD_REMOVED: write_field(record, gamepad_field::which, event.gdevice.which); break;
    default: break;
  }
  return record;
}

sdl_version_parts sdl_version_split(int version) {
  return {SDL_VERSIONNUM_MAJOR(version), SDL_VERSIONNUM_MINOR(version), SDL_VERSIONNUM_MICRO(version)};
}

// SDL set-up on the gamepad thread: version line, hints, init, mappings,
// window. false, with its error line printed, when SDL could not be started.
static bool gamepad_sdl_setup() {
  const sdl_version_parts runtime = sdl_version_split(SDL_GetVersion());
  console_line(
      level_info, "Initializing SDL2 for gamepad input (compile-time: %i.%i.%i, run-time:  %i.%i.%i)\n",
      SDL_MAJOR_VERSION, SDL_MINOR_VERSION, SDL_MICRO_VERSION, runtime.major, runtime.minor, runtime.micro);
  SDL_SetHint("SDL_JOYSTICK_ENHANCED_REPORTS", "0");
  SDL_SetHint("SDL_JOYSTICK_HIDAPI_STEAM", "1");
  SDL_SetHint("SDL_JOYSTICK_ROG_CHAKRAM", "1");
  SDL_SetHint("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1");
  SDL_SetHint("SDL_JOYSTICK_LINUX_DEADZONES", "1");
  constexpr SDL_InitFlags subsystems = SDL_INIT_VIDEO | SDL_INIT_JOYSTICK | SDL_INIT_GAMEPAD;
  library_pins_take();
  bool started = SDL_Init(subsystems);
  // Without any display (a console, a Wayland session without XWayland's
  // libraries) no video driver starts: unless the user chose one (the
  // SDL_VIDEO_DRIVER environment variable or hint), or the display has just
  // gone, SDL's offscreen driver serves, as gamepads need no window to be
  // seen.
  if (!started && !SDL_GetHint(SDL_HINT_VIDEO_DRIVER) && !display_check_lost()) {
    SDL_SetHint(SDL_HINT_VIDEO_DRIVER, "offscreen");
    started = SDL_Init(subsystems);
    if (started)
      console_line(level_info, "No display for SDL: gamepads are read through its offscreen video driver\n");
  }
  if (!started) {
    console_line(level_error, "Couldn't initialize SDL: %s\n\n", SDL_GetError());
    return false;
  }
  SDL_AddGamepadMappingsFromFile("gamecontrollerdb.txt");
  gamepad_window = SDL_CreateWindow("cindervane sdl2 window", 10, 10, SDL_WINDOW_HIDDEN);
  if (!gamepad_window) {
    console_line(level_error, "Couldn't create sdl2 window: %s\n\n", SDL_GetError());
    return false;
  }
  // SDL's connection to the X server, if it uses one, must not end the
  // process when the server goes away.
  if (void *display = SDL_GetPointerProperty(SDL_GetWindowProperties(gamepad_window),
                                             SDL_PROP_WINDOW_X11_DISPLAY_POINTER, nullptr))
    display_watch(display);
  return true;
}

// The gamepad thread's body: set-up, 5 ms event loop, teardown.
static void gamepad_thread_main() {
  // SDL that could not start because the display has gone is a display loss.
  if (!gamepad_sdl_setup() && !display_check_lost()) gamepad_failed.exchange(true);
  SDL_Event event;
  while (gamepad_running.load()) {
    SDL_PumpEvents();
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_EVENT_FIRST, SDL_EVENT_LAST) == 1) handle_event(event);
    SDL_Delay(5);
  }
  // After the display is lost SDL's teardown would talk to it on a connection
  // of its own that nobody watches, and Xlib would end the process: the
  // process is left to release SDL's resources as it exits.
  if (!display_lost.load()) {
    SDL_DestroyWindow(gamepad_window);
    SDL_Quit();
  }
  gamepad_window = nullptr;
  gamepad_thread_done.exchange(true);
}

bool gamepad_start() {
  std::lock_guard lock(gamepad_control_lock);
  if (gamepad_running.load()) return true;
  if (gamepad_thread.joinable()) gamepad_thread.join();
  gamepad_failed.exchange(false);
  gamepad_thread_done.exchange(false);
  gamepad_running.exchange(true);
  // The standard library reports a refused thread creation by throwing; it
  // becomes a failed start here.
  try {
    gamepad_thread = std::thread(gamepad_thread_main);
  } catch (const std::system_error &) {
    gamepad_running.exchange(false);
    return false;
  }
  return true;
}

void gamepad_stop() {
  std::lock_guard lock(gamepad_control_lock);
  if (!gamepad_thread.joinable()) return;
  gamepad_running.exchange(false);
  // A thread that Xlib holds in the process's exit never returns: it is left
  // to the end of the process (display_loss.h).
  while (!gamepad_thread_done.load()) {
    if (display_exit_held.load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  gamepad_thread.join();
}
