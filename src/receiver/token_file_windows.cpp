// The token file on Windows, in the user's local application data, which
// only the user (and the system) may read.
#include "receiver/token_file.h"

// windows.h first: the others build on its types.
#include <windows.h>

#include <cstdlib>

#include "receiver/access_token.h"

namespace {

std::wstring wide(const std::string &text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring out(size > 0 ? static_cast<size_t>(size) : 1, L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, out.data(), size);
  out.resize(out.size() - 1);
  return out;
}

bool read_token(const std::wstring &path, std::string &token) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char text[64];
  DWORD got = 0;
  const bool read = ReadFile(file, text, sizeof(text), &got, nullptr);
  CloseHandle(file);
  if (!read || !access_token_valid(std::string_view(text, got))) return false;
  token.assign(text, 32);
  return true;
}

}  // namespace

std::string token_file_default() {
  const char *local = std::getenv("LOCALAPPDATA");
  if (!local || !*local) return {};
  return std::string(local) + "\\cv_client\\receiver-token";
}

const char *token_file_load(const std::string &path, bool renew, std::string &token) {
  const std::wstring file = wide(path);
  if (!renew && read_token(file, token)) return nullptr;
  if (!renew && GetFileAttributesW(file.c_str()) != INVALID_FILE_ATTRIBUTES)
    return "it holds no token (32 hex digits); --new-token replaces it";
  const size_t slash = file.find_last_of(L"\\/");
  if (slash != std::wstring::npos) CreateDirectoryW(file.substr(0, slash).c_str(), nullptr);
  token = access_token_new();
  if (token.empty()) return "the system gave no random bytes";
  const std::wstring fresh = file + L".new";
  HANDLE out =
      CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return "cannot write it";
  const std::string text = token + "\n";
  DWORD wrote = 0;
  const bool written = WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &wrote, nullptr) &&
                       wrote == text.size() && FlushFileBuffers(out);
  CloseHandle(out);
  if (!written ||
      !MoveFileExW(fresh.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(fresh.c_str());
    return "cannot write it";
  }
  return nullptr;
}
