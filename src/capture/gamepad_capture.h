// Gamepad capture: SDL runs on a thread of its own, opens every gamepad it
// announces, and queues each axis, button, connect and disconnect event, as
// the 128-byte SDL_Event, into gamepad_event_queue.
#pragma once

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

#include <SDL3/SDL.h>

#include "wire/records.h"

/** True while the gamepad thread is meant to run. */
extern std::atomic<bool> gamepad_running;
/**
 * Set by the gamepad thread when SDL could not be started, after its error
 * line; the thread then idles until stopped. Cleared by gamepad_start.
 */
extern std::atomic<bool> gamepad_failed;
/** The gamepad thread; held until joined, also after it ended on its own. */
extern std::thread gamepad_thread;
/** Open gamepads by joystick instance id; touched only by the gamepad thread. */
extern std::unordered_map<SDL_JoystickID, SDL_Gamepad *> gamepad_table;

/**
 * Starts the gamepad thread unless it runs already.
 * \returns false only when the system refused to create the thread.
 */
bool gamepad_start();

/**
 * Stops and joins the gamepad thread if one is held; a thread that Xlib holds
 * in the process's exit is left unjoined (display_exit_held). Never on the
 * gamepad thread.
 */
void gamepad_stop();

/**
 * The 128-byte record of a gamepad event: the SDL_Event's layout, with the
 * fields of its event type and zeros in every other byte (reserved fields,
 * padding, and the rest of the union), so that no leftover memory is sent.
 */
gamepad_record gamepad_record_from_event(const SDL_Event &event);

/** The version line's run-time part, from SDL_GetVersion()'s number. */
struct sdl_version_parts {
  int major, minor, micro;
};
sdl_version_parts sdl_version_split(int version);
