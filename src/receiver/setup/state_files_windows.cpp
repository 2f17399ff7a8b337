// The state files on Windows, in the user's local application data, which
// only the user (and the system) may read.
#include "receiver/setup/state_files.h"

// windows.h first: the others build on its types.
#include <windows.h>

#include "base/utf16.h"

#include <io.h>
#include <cstdio>
#include <cstdlib>

std::string state_directory() {
  const char *local = std::getenv("LOCALAPPDATA");
  if (!local || !*local) return {};
  return std::string(local) + "\\cv_client";
}

std::string state_file(const std::string &name) {
  const std::string directory = state_directory();
  return directory.empty() ? directory : directory + "\\" + name;
}

const char state_file_missing[] = "there is no such file";

namespace {

// A plain file on disk, opened as itself (a link or junction is not
// followed) unless follow is set.
const char *read_whole(const std::string &path, std::string &text, size_t limit, bool follow) {
  HANDLE file = CreateFileW(utf16_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return state_file_missing;
    return error == ERROR_ACCESS_DENIED ? "the user may not read it" : "it cannot be opened";
  }
  BY_HANDLE_FILE_INFORMATION info{};
  const char *problem = nullptr;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
    problem = "it is not a plain file";
  else if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    problem = "it is a link (the receiver's own files are never read through one)";
  DWORD got = 0;
  if (!problem) {
    text.resize(limit);
    if (!ReadFile(file, text.data(), static_cast<DWORD>(limit), &got, nullptr)) problem = "it cannot be read";
    text.resize(problem ? 0 : got);
  }
  CloseHandle(file);
  return problem;
}

}  // namespace

// The user's local application data is the user's alone (and the
// system's): its access is the system's own, and not looked at here.
const char *state_file_read(const std::string &path, std::string &text, size_t limit, bool) {
  return read_whole(path, text, limit, false);
}

const char *user_file_read(const std::string &path, std::string &text, size_t limit, bool &open_to_others) {
  open_to_others = false;
  return read_whole(path, text, limit, true);
}

const char *state_file_write(const std::string &path, const std::string &text, bool) {
  const std::wstring file = utf16_of(path);
  const size_t slash = file.find_last_of(L"\\/");
  if (slash != std::wstring::npos) CreateDirectoryW(file.substr(0, slash).c_str(), nullptr);
  const std::wstring fresh = file + L".new";
  HANDLE out =
      CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return "it cannot be written";
  DWORD wrote = 0;
  const bool written = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
                       wrote == text.size() && FlushFileBuffers(out);
  CloseHandle(out);
  if (!written ||
      !MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return "it cannot be written";
  }
  return nullptr;
}

// A directory made under the user's profile inherits the user's own access;
// one that is a link is refused.
const char *own_directory_prepare(const std::string &dir) {
  const std::wstring path = utf16_of(dir);
  for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
       at = path.find_first_of(L"\\/", at + 1))
    CreateDirectoryW(path.substr(0, at).c_str(), nullptr);
  CreateDirectoryW(path.c_str(), nullptr);
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return "it cannot be made";
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return "it is not a directory";
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) return "it is a link (it could lead anywhere)";
  return nullptr;
}
