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
