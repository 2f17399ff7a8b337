// The overlay page's files, built into the program from src/receiver/overlay
// (embed_assets.cmake writes their bytes out at build time).
#pragma once

#include <cstddef>

struct overlay_asset {
  const char *path;          // as requested: "/overlay.js"
  const char *content_type;  // "text/javascript; charset=utf-8"
  const unsigned char *data;
  size_t size;
};

extern const overlay_asset overlay_assets[];
extern const size_t overlay_asset_count;
