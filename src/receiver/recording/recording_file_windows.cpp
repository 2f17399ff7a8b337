// The recordings' files on Windows: opened as disk files only (GetFileType),
// made with CREATE_NEW, and locked with LockFileEx, which a removal's test
// (a lock of its own, asked for without waiting) sees.
#include "receiver/recording/recording_file.h"

// windows.h first: the others build on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include "base/utf16.h"

namespace {

// A stream over a handle, which it then owns.
std::FILE *stream_of(HANDLE file, int flags, const char *mode) {
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), flags);
  if (fd < 0) {
    CloseHandle(file);
    return nullptr;
  }
  std::FILE *stream = _fdopen(fd, mode);
  if (!stream) _close(fd);
  return stream;
}

bool lock(HANDLE file, DWORD flags) {
  OVERLAPPED whole{};
  return LockFileEx(file, flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole) != 0;
}

}  // namespace

std::FILE *recording_file_open(const std::string &path, uint64_t &size, const char *&why) {
  HANDLE file = CreateFileW(utf16_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    why = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "there is no such file"
                                                                         : "it cannot be opened";
    return nullptr;
  }
  LARGE_INTEGER length{};
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &length)) {
    CloseHandle(file);
    why = "it is not a regular file";
    return nullptr;
  }
  std::FILE *stream = stream_of(file, _O_RDONLY | _O_BINARY, "rb");
  if (!stream) why = "it cannot be opened";
  size = static_cast<uint64_t>(length.QuadPart);
  return stream;
}

std::FILE *recording_file_create(const std::string &path, bool &exists) {
  exists = false;
  HANDLE file = CreateFileW(utf16_of(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    exists = GetLastError() == ERROR_FILE_EXISTS;
    return nullptr;
  }
  if (!lock(file, LOCKFILE_EXCLUSIVE_LOCK)) {
    CloseHandle(file);
    DeleteFileW(utf16_of(path).c_str());
    return nullptr;
  }
  return stream_of(file, _O_WRONLY | _O_BINARY, "wb");
}

bool recording_file_in_use(const std::string &path) {
  HANDLE file = CreateFileW(utf16_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
  const bool locked = !lock(file, 0);
  CloseHandle(file);  // lets go of a lock it took
  return locked;
}

void recording_file_sync(std::FILE *stream) { _commit(_fileno(stream)); }
