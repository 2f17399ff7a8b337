// The state files on POSIX systems: the directories made 0700, a secret
// file 0600, written to a new file made exclusively and renamed into place;
// every file opened with O_NOFOLLOW and O_NONBLOCK and looked at with
// fstat() before it is read, every directory with lstat().
#include "receiver/setup/state_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/text_escape.h"

const char state_file_missing[] = "there is no such file";

namespace {

bool make_directories(const std::string &path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    if (mkdir(path.substr(0, at).c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

std::string directory_of(const std::string &path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether dir may hold the receiver's own files: a real directory of the
// user's that no one else may write to. The state directory, if open to
// others, is made the user's alone with a line; any other is refused.
const char *check_directory(const std::string &dir) {
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return errno == ENOENT ? nullptr : "its directory cannot be looked at";
  if (S_ISLNK(info.st_mode)) return "its directory is a symbolic link (it could lead anywhere)";
  if (!S_ISDIR(info.st_mode)) return "its directory is not a directory";
  if (info.st_uid != geteuid()) return "its directory belongs to another user";
  if ((info.st_mode & 022) == 0) return nullptr;
  if (dir != state_directory()) return "its directory may be written to by other users";
  if (chmod(dir.c_str(), 0700) != 0) return "its directory may be written to by other users";
  std::string shown;
  escape_for_terminal(shown, dir);
  std::fprintf(stderr, "info: made the state directory %s the user's alone (others could write to it)\n",
               shown.c_str());
  return nullptr;
}

// Reads the whole of an open file of at most limit bytes; fd is closed.
const char *read_whole(int fd, std::string &text, size_t limit) {
  text.resize(limit);
  size_t have = 0;
  ssize_t got = 0;
  while (have < limit && (got = read(fd, text.data() + have, limit - have)) > 0)
    have += static_cast<size_t>(got);
  close(fd);
  if (got < 0) return "it cannot be read";
  text.resize(have);
  return nullptr;
}

// A plain file: a FIFO or device opened without waiting is refused by its type.
const char *check_type(int fd, struct stat &info) {
  if (fstat(fd, &info) != 0) return "it cannot be looked at";
  if (!S_ISREG(info.st_mode)) return "it is not a plain file";
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return nullptr;
}

const char *open_problem(int error) {
  switch (error) {
    case ENOENT: return state_file_missing;
    case ELOOP: return "it is a symbolic link (the receiver's own files are never read through one)";
    case EACCES: return "the user may not read it";
    default: return "it cannot be opened";
  }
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

const char *state_file_read(const std::string &path, std::string &text, size_t limit, bool secret) {
  if (const char *problem = check_directory(directory_of(path))) return problem;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return open_problem(errno);
  struct stat info {};
  const char *problem = check_type(fd, info);
  if (!problem && info.st_uid != geteuid()) problem = "it belongs to another user";
  if (problem) {
    close(fd);
    return problem;
  }
  // A secret's file is the user's alone: one that others may read is made so again.
  if (secret && (info.st_mode & 077) != 0) fchmod(fd, 0600);
  return read_whole(fd, text, limit);
}

const char *state_file_write(const std::string &path, const std::string &text, bool secret) {
  const std::string dir = directory_of(path);
  if (!make_directories(dir)) return "its directory cannot be made";
  if (const char *problem = check_directory(dir)) return problem;
  struct stat info {};
  if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
    return "it is a symbolic link (the receiver's own files are never written through one)";
  const std::string fresh = path + ".new";
  unlink(fresh.c_str());
  const int fd =
      open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, secret ? 0600 : 0644);
  if (fd < 0) return "it cannot be written";
  const bool written =
      write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && fsync(fd) == 0;
  close(fd);
  if (!written || rename(fresh.c_str(), path.c_str()) != 0) {
    unlink(fresh.c_str());
    return "it cannot be written";
  }
  return nullptr;
}

const char *user_file_read(const std::string &path, std::string &text, size_t limit, bool &open_to_others) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return open_problem(errno);
  struct stat info {};
  if (const char *problem = check_type(fd, info)) {
    close(fd);
    return problem;
  }
  open_to_others = (info.st_mode & 077) != 0;
  return read_whole(fd, text, limit);
}

const char *own_directory_prepare(const std::string &dir) {
  if (dir.empty() || !make_directories(dir)) return "it cannot be made";
  struct stat info {};
  if (lstat(dir.c_str(), &info) != 0) return "it cannot be looked at";
  if (S_ISLNK(info.st_mode)) return "it is a symbolic link (it could lead anywhere)";
  if (!S_ISDIR(info.st_mode)) return "it is not a directory";
  if (info.st_uid != geteuid()) return "it belongs to another user";
  if ((info.st_mode & 077) == 0) return nullptr;
  if (chmod(dir.c_str(), 0700) != 0) return "others may read it, and it cannot be made the user's alone";
  std::string shown;
  escape_for_terminal(shown, dir);
  std::fprintf(stderr, "info: made %s the user's alone (others could read or write it)\n", shown.c_str());
  return nullptr;
}
