// The recordings' files on POSIX systems: opened with O_NONBLOCK (a FIFO
// opens at once and is then refused by its type, looked at with fstat()),
// made with O_EXCL and O_NOFOLLOW, and locked with flock(), which a
// removal's test of another open of the file sees.
#include "receiver/recording/recording_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

std::FILE *recording_file_open(const std::string &path, uint64_t &size, const char *&why) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    why = errno == ENOENT ? "there is no such file" : "it cannot be opened";
    return nullptr;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    why = "it is not a regular file";
    return nullptr;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE *stream = fdopen(fd, "rb");
  if (!stream) {
    close(fd);
    why = "it cannot be opened";
    return nullptr;
  }
  size = static_cast<uint64_t>(info.st_size);
  return stream;
}

std::FILE *recording_file_create(const std::string &path, bool &exists) {
  exists = false;
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    exists = errno == EEXIST;
    return nullptr;
  }
  std::FILE *stream = flock(fd, LOCK_EX | LOCK_NB) == 0 ? fdopen(fd, "wb") : nullptr;
  if (!stream) {
    const int error = errno;
    close(fd);
    unlink(path.c_str());
    errno = error;
  }
  return stream;
}

bool recording_file_in_use(const std::string &path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  const bool locked = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  close(fd);  // lets go of a lock it took
  return locked;
}

void recording_file_sync(std::FILE *stream) { fdatasync(fileno(stream)); }
