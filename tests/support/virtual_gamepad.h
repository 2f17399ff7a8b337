// A virtual SDL gamepad for the tests: 6 axes, 15 buttons.
#pragma once

#include <SDL3/SDL.h>

#include <cstdint>

/** Attaches a virtual gamepad; vendor and product ids pick SDL's type guess. 0 on failure. */
inline SDL_JoystickID attach_virtual_gamepad(const char *name, uint16_t vendor = 0, uint16_t product = 0) {
  SDL_VirtualJoystickDesc desc;
  SDL_INIT_INTERFACE(&desc);
  desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
  desc.naxes = 6;
  desc.nbuttons = 15;
  desc.name = name;
  desc.vendor_id = vendor;
  desc.product_id = product;
  return SDL_AttachVirtualJoystick(&desc);
}

/**
 * The scripted pad: attached with a PS4 pad's ids as "Scripted Pad", button 0
 * down, button 0 up, left stick x to 12345, then unplugged, with wait(step)
 * before each step (the pad's id written to *id once attached). Call once
 * SDL's gamepad subsystem is up.
 */
template <typename Wait>
inline void play_scripted_pad(Wait &&wait, int step, SDL_JoystickID *attached = nullptr) {
  wait(step);
  const SDL_JoystickID id = attach_virtual_gamepad("Scripted Pad", 0x054c, 0x09cc);
  if (attached) *attached = id;
  wait(step);
  SDL_Joystick *joystick = SDL_OpenJoystick(id);
  SDL_SetJoystickVirtualButton(joystick, 0, true);
  wait(step);
  SDL_SetJoystickVirtualButton(joystick, 0, false);
  wait(step);
  SDL_SetJoystickVirtualAxis(joystick, 0, 12345);
  wait(step);
  SDL_CloseJoystick(joystick);
  SDL_DetachVirtualJoystick(id);
}
