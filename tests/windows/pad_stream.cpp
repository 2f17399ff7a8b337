// pad_stream: the client's own gamepad capture and network client, in one
// process with the scripted virtual pad, streaming to the server at the URL
// it is given. Windows has no way to put a virtual pad into an unmodified
// cv_client.exe (the Linux tests preload one), so this is the end-to-end
// path for gamepads under wine: SDL thread, queue, network thread, batches.
//   pad_stream <ws://host:port/>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "capture/gamepad_capture.h"
#include "control/settings.h"
#include "eventually.h"
#include "net/net_client.h"
#include "virtual_gamepad.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pad_stream <ws://host:port/>\n");
    return 2;
  }
  client_config.host = argv[1];
  std::memcpy(client_config.name, "wine-pad", 8);
  client_config.gamepad = 1;
  if (!net_start() || !eventually([] { return net_connected.load(); }, std::chrono::milliseconds(5000)))
    return 1;
  if (!gamepad_start() ||
      !eventually([] { return SDL_WasInit(SDL_INIT_GAMEPAD) != 0; }, std::chrono::milliseconds(5000)))
    return 1;
  play_scripted_pad([](int ms) { SDL_Delay(static_cast<Uint32>(ms)); }, 150);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the last records' batch
  gamepad_stop();
  net_stop();
  return 0;
}
