// The state files on Windows, in the user's local application data, which
// only the user (and the system) may read.
#include "receiver/state_files.h"

// windows.h first: the others build on its types.
#include <windows.h>

#include <cstdlib>

namespace {

std::wstring wide(const std::string &text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(size > 0 ? static_cast<size_t>(size) : 1, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

}  // namespace

std::string state_directory() {
  const char *local = std::getenv("LOCALAPPDATA");
  if (!local || !*local) return {};
  return std::string(local) + "\\cv_client";
}

std::string state_file(const std::string &name) {
  const std::string directory = state_directory();
  return directory.empty() ? directory : directory + "\\" + name;
}

bool state_file_read(const std::string &path, std::string &text, size_t limit, bool) {
  HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  text.resize(limit);
  DWORD got = 0;
  const bool read = ReadFile(file, text.data(), static_cast<DWORD>(limit), &got, nullptr);
  CloseHandle(file);
  if (!read) return false;
  text.resize(got);
  return true;
}

bool state_file_write(const std::string &path, const std::string &text, bool) {
  const std::wstring file = wide(path);
  const size_t slash = file.find_last_of(L"\\/");
  if (slash != std::wstring::npos) CreateDirectoryW(file.substr(0, slash).c_str(), nullptr);
  const std::wstring fresh = file + L".new";
  HANDLE out =
      CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return false;
  DWORD wrote = 0;
  const bool written = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
                       wrote == text.size() && FlushFileBuffers(out);
  CloseHandle(out);
  if (!written ||
      !MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return false;
  }
  return true;
}
