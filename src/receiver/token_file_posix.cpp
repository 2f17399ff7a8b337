// The token file on POSIX systems: the directories made 0700, the file
// 0600, created exclusively and renamed into place.
#include "receiver/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "receiver/access_token.h"

namespace {

bool make_directories(const std::string &path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool read_token(const std::string &path, std::string &token) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info {};
  char text[64];
  const ssize_t got = fstat(fd, &info) == 0 ? read(fd, text, sizeof(text)) : -1;
  // Kept for the user alone: a file others could read is made so again.
  if (got >= 0 && (info.st_mode & 077) != 0) fchmod(fd, 0600);
  close(fd);
  if (got < 0 || !access_token_valid(std::string_view(text, static_cast<size_t>(got)))) return false;
  token.assign(text, 32);
  return true;
}

}  // namespace

std::string token_file_default() {
  std::string base;
  if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    base = state;
  else if (const char *home = std::getenv("HOME"); home && *home == '/')
    base = std::string(home) + "/.local/state";
  else
    return {};
  return base + "/cv_client/receiver-token";
}

const char *token_file_load(const std::string &path, bool renew, std::string &token) {
  if (!renew && read_token(path, token)) return nullptr;
  if (!renew && access(path.c_str(), F_OK) == 0)
    return "it holds no token (32 hex digits); --new-token replaces it";
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash)))
    return "cannot make its directory";
  token = access_token_new();
  if (token.empty()) return "the system gave no random bytes";
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return "cannot write it";
  const std::string text = token + "\n";
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
    unlink(fresh.c_str());
    return "cannot write it";
  }
  return nullptr;
}
