// The overlay folder's files on POSIX systems: openat() a part at a time
// with O_NOFOLLOW (a link at any step fails the open), O_NONBLOCK (a FIFO
// opens at once, and is then refused by its type), the type checked with
// fstat() on what was opened.
#include "receiver/pages/dir_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool dir_file_open_root(const std::string &path, dir_file &root) {
  const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK);
  root.handle = fd;
  return fd >= 0;
}

bool dir_file_open(const dir_file &root, const std::string &name, uint64_t limit, dir_file &file,
                   uint64_t &size) {
  int at = static_cast<int>(root.handle);
  size_t start = 0;
  for (;;) {
    const size_t slash = name.find('/', start);
    const bool last = slash == std::string::npos;
    const std::string part = name.substr(start, last ? std::string::npos : slash - start);
    const int flags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (last ? 0 : O_DIRECTORY);
    const int fd = part.empty() || part == "." || part == ".." ? -1 : openat(at, part.c_str(), flags);
    if (at != root.handle) close(at);
    if (fd < 0) return false;
    if (last) {
      struct stat info {};
      if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > limit) {
        close(fd);
        return false;
      }
      // Reads of a plain file do not wait: the flag is dropped all the same.
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
      file.handle = fd;
      size = static_cast<uint64_t>(info.st_size);
      return true;
    }
    at = fd;
    start = slash + 1;
  }
}

bool dir_file_list(const dir_file &root, const std::string &folder, size_t max,
                   std::vector<std::string> &names) {
  if (folder.empty() || folder == "." || folder == ".." || folder.find('/') != std::string::npos)
    return false;
  const int fd =
      openat(static_cast<int>(root.handle), folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  DIR *dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  while (names.size() < max) {
    const dirent *entry = readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(dir);  // and fd with it
  return true;
}

long dir_file_read(dir_file &file, void *data, size_t size) {
  return static_cast<long>(read(static_cast<int>(file.handle), data, size));
}

void dir_file_close(dir_file &file) {
  if (file.handle >= 0) close(static_cast<int>(file.handle));
  file.handle = -1;
}
