#include "net/tls_trust_store.h"

#include <cstdio>

const char *tls_trust_store_read_file(const char *path, std::string &bundle) {
  FILE *file = std::fopen(path, "rb");
  if (!file) return path;
  char chunk[16384];
  size_t n;
  const size_t before = bundle.size();
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) bundle.append(chunk, n);
  std::fclose(file);
  return bundle.size() == before ? path : nullptr;
}
