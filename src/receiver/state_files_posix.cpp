// The state files on POSIX systems: the directories made 0700, a secret
// file 0600, written to a new file made exclusively and renamed into place.
#include "receiver/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

bool make_directories(const std::string &path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::string state_directory() {
  if (const char *state = std::getenv("XDG_STATE_HOME"); state && *state == '/')
    return std::string(state) + "/cv_client";
  if (const char *home = std::getenv("HOME"); home && *home == '/')
    return std::string(home) + "/.local/state/cv_client";
  return {};
}

std::string state_file(const std::string &name) {
  const std::string directory = state_directory();
  return directory.empty() ? directory : directory + "/" + name;
}

bool state_file_read(const std::string &path, std::string &text, size_t limit, bool secret) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat info {};
  // A secret's file is the user's alone: one that others may read is made so again.
  if (secret && fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) fchmod(fd, 0600);
  text.resize(limit);
  const ssize_t got = read(fd, text.data(), limit);
  close(fd);
  if (got < 0) return false;
  text.resize(static_cast<size_t>(got));
  return true;
}

bool state_file_write(const std::string &path, const std::string &text, bool secret) {
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !make_directories(path.substr(0, slash))) return false;
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int fd =
      open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, secret ? 0600 : 0644);
  if (fd < 0) return false;
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
    unlink(fresh.c_str());
    return false;
  }
  return true;
}
