#include "capture/devices/display_box.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

bool first_line(const std::string &path, char *line, int size) {
  FILE *file = std::fopen(path.c_str(), "r");
  if (!file) return false;
  const bool read = std::fgets(line, size, file) != nullptr;
  std::fclose(file);
  return read;
}

}  // namespace

device_display_box display_box_read(const char *drm_dir) {
  device_display_box box{0, 0};
  DIR *dir = opendir(drm_dir);
  if (!dir) return display_box_fallback;
  while (const dirent *entry = readdir(dir)) {
    // Connectors are named card<N>-<type>-<index>.
    if (std::strncmp(entry->d_name, "card", 4) != 0 || !std::strchr(entry->d_name, '-')) continue;
    const std::string connector = std::string(drm_dir) + "/" + entry->d_name;
    char line[64];
    if (!first_line(connector + "/status", line, sizeof(line)) || std::strncmp(line, "connected", 9) != 0)
      continue;
    int width = 0, height = 0;
    if (!first_line(connector + "/modes", line, sizeof(line)) ||
        std::sscanf(line, "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0)
      continue;
    box.width += width;
    box.height = std::max(box.height, height);
  }
  closedir(dir);
  // Positions travel as 16-bit numbers.
  if (box.width <= 0 || box.height <= 0) return display_box_fallback;
  return {std::min(box.width, 32767), std::min(box.height, 32767)};
}
