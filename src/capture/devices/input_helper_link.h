// The device source's end of cv-input-helper: started through pkexec when
// the user may not open the input devices, it hands over the keyboards and
// mice open, one descriptor at a time, as they come and go.
#pragma once

#include <string>
#include <vector>

/** What the helper said: a device handed over (its node and descriptor), one unplugged, all handed over. */
struct helper_news {
  enum { added, removed, ready } kind;
  std::string node;
  int fd;  // added: the device, opened read-only; -1 otherwise
};

/** Whether the prompt (pkexec) and the helper are installed; when not, says which is missing. */
bool input_helper_available();

/** Starts the helper through the privilege prompt; false, the reason said, when it cannot be. */
bool input_helper_start();

/** The descriptor to poll (POLLIN) for the helper's news; -1 when none runs. */
int input_helper_fd();

/**
 * Reads what the helper said into news. \returns false once it has ended
 * (the reason said: refused, no agent to ask with, or gone), true while it runs.
 */
bool input_helper_read(std::vector<helper_news> &news);

/** Tells the helper to stop, closes its end and waits for it; descriptors it gave stay open. */
void input_helper_stop();
