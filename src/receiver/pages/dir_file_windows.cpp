// The overlay folder's files on Windows, by handle: each folder on the way
// is opened as itself (FILE_FLAG_OPEN_REPARSE_POINT: a link or junction is
// opened, not followed, and then refused) and held open without delete
// sharing, so that it cannot be renamed or replaced until the file is open;
// the file must be a plain one, no reparse point, no device.
#include "receiver/pages/dir_file.h"

// windows.h first: the others build on its types.
#include <windows.h>

#include "base/utf16.h"

#include <vector>

namespace {

HANDLE open_as_itself(const std::wstring &path, bool folder) {
  return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                     FILE_FLAG_OPEN_REPARSE_POINT | (folder ? FILE_FLAG_BACKUP_SEMANTICS : 0), nullptr);
}

// The folder the root handle is, as a path to open beneath.
std::wstring path_of(HANDLE root) {
  std::wstring path(MAX_PATH, L'\0');
  DWORD length = GetFinalPathNameByHandleW(root, path.data(), static_cast<DWORD>(path.size()), 0);
  if (length >= path.size()) {
    path.resize(length + 1);
    length = GetFinalPathNameByHandleW(root, path.data(), static_cast<DWORD>(path.size()), 0);
  }
  path.resize(length < path.size() ? length : 0);
  return path;
}

}  // namespace

bool dir_file_open_root(const std::string &path, dir_file &root) {
  const HANDLE handle = CreateFileW(utf16_of(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION info{};
  if (handle == INVALID_HANDLE_VALUE) return false;
  if (!GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    CloseHandle(handle);
    return false;
  }
  root.handle = reinterpret_cast<intptr_t>(handle);
  return true;
}

bool dir_file_open(const dir_file &root, const std::string &name, uint64_t limit, dir_file &file,
                   uint64_t &size) {
  std::wstring path = path_of(reinterpret_cast<HANDLE>(root.handle));
  if (path.empty()) return false;
  std::vector<HANDLE> held;  // the folders on the way, until the file is open
  bool found = false;
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string part = name.substr(start, last ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == ".." || part.find('\\') != std::string::npos ||
        part.find(':') != std::string::npos)
      break;
    path += L"\\" + utf16_of(part);
    const HANDLE handle = open_as_itself(path, !last);
    if (handle == INVALID_HANDLE_VALUE) break;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool read = GetFileInformationByHandle(handle, &info) != 0;
    const bool folder = read && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    const bool link = !read || (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (link || folder != !last || (last && GetFileType(handle) != FILE_TYPE_DISK)) {
      CloseHandle(handle);
      break;
    }
    if (!last) {
      held.push_back(handle);
      start = slash + 1;
      continue;
    }
    const uint64_t bytes = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (bytes > limit) {
      CloseHandle(handle);
      break;
    }
    file.handle = reinterpret_cast<intptr_t>(handle);
    size = bytes;
    found = true;
    break;
  }
  for (const HANDLE folder : held) CloseHandle(folder);
  return found;
}

bool dir_file_list(const dir_file &root, const std::string &folder, size_t max,
                   std::vector<std::string> &names) {
  if (folder.empty() || folder == "." || folder == ".." || folder.find_first_of("/\\:") != std::string::npos)
    return false;
  std::wstring path = path_of(reinterpret_cast<HANDLE>(root.handle));
  if (path.empty()) return false;
  path += L"\\" + utf16_of(folder);
  // The folder held open as itself while it is listed: no link, not renamed meanwhile.
  const HANDLE self = open_as_itself(path, true);
  if (self == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(self, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
    CloseHandle(self);
    return false;
  }
  WIN32_FIND_DATAW found{};
  const HANDLE find =
      FindFirstFileExW((path + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Only names of ASCII: nothing else is a name the page asks for.
      std::string name;
      for (const wchar_t *c = found.cFileName; *c && name.size() < MAX_PATH; ++c)
        name += *c < 128 ? static_cast<char>(*c) : '\0';
      if (name.find('\0') == std::string::npos && name != "." && name != "..") names.push_back(name);
    } while (names.size() < max && FindNextFileW(find, &found));
    FindClose(find);
  }
  CloseHandle(self);
  return true;
}

long dir_file_read(dir_file &file, void *data, size_t size) {
  DWORD got = 0;
  if (!ReadFile(reinterpret_cast<HANDLE>(file.handle), data, static_cast<DWORD>(size), &got, nullptr))
    return -1;
  return static_cast<long>(got);
}

void dir_file_close(dir_file &file) {
  if (file.handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file.handle));
  file.handle = -1;
}
