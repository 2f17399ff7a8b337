#include "base/host_name.h"

// windows.h first: the others build on its types.
#include <windows.h>

std::string host_name() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = sizeof(name);
  if (!GetComputerNameA(name, &size) || !name[0]) return "localhost";
  return name;
}
