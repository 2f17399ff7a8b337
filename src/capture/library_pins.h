// Libraries that SDL loads and frees again, kept loaded for the life of the
// process where freeing them is unsafe.
#pragma once

/**
 * Takes a reference to each such library that is never given back, so that
 * SDL_Quit cannot unmap it. Called on the gamepad thread before SDL starts;
 * a library the system lacks is skipped. Does nothing where no library needs
 * it.
 */
void library_pins_take();
