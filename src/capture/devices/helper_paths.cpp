#include "capture/devices/helper_paths.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>

const char *privilege_prompt_path() { return "/usr/bin/pkexec"; }

// By its canonical path: the one polkit's action for it names.
std::string input_helper_path() {
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string dir = length > 0 ? std::string(exe, static_cast<size_t>(length)) : std::string();
  dir = dir.substr(0, dir.rfind('/') + 1);
  for (const std::string &path :
       {dir + "cv-input-helper", dir + "../" CV_PRIVATE_LIBDIR "/cv-input-helper"}) {
    char canonical[PATH_MAX];
    if (access(path.c_str(), X_OK) == 0 && realpath(path.c_str(), canonical)) return canonical;
  }
  return dir + "../" CV_PRIVATE_LIBDIR "/cv-input-helper";
}
