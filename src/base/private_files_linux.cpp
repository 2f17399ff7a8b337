#include "base/private_files.h"

#include <unistd.h>
#include <climits>

std::array<std::string, 2> private_file_places(const char *name) {
  char exe[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string dir = length > 0 ? std::string(exe, static_cast<size_t>(length)) : std::string();
  dir = dir.substr(0, dir.rfind('/') + 1);
  return {dir + name, dir + "../" CV_PRIVATE_LIBDIR "/" + name};
}
