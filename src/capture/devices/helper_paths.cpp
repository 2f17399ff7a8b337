#include "capture/devices/helper_paths.h"

#include <unistd.h>
#include <climits>
#include <cstdlib>

#include "base/private_files.h"

const char *privilege_prompt_path() { return "/usr/bin/pkexec"; }

// By its canonical path: the one polkit's action for it names.
std::string input_helper_path() {
  const auto places = private_file_places("cv-input-helper");
  for (const std::string &path : places) {
    char canonical[PATH_MAX];
    if (access(path.c_str(), X_OK) == 0 && realpath(path.c_str(), canonical)) return canonical;
  }
  return places.back();
}
