// Loaded (LD_PRELOAD) ahead of umockdev's own library into a program that
// reads emulated input devices, it fills three gaps of umockdev for them:
// - it keeps no udev database, so libinput skips every device as not set up
//   by udev: a read of /run/udev/data/c<major>:<minor> is given an entry
//   made from the device's properties in the testbed (its uevent file), as
//   udev would have written it, with the device tagged for seat0;
// - fstat() on an emulated node reports the device number of the pty behind
//   it, which libinput compares with udev's: the node's own number is put in;
// - a read from a node may return part of an event, which libevdev takes as
//   a broken device: the read is completed to whole events.
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr const char *udev_data = "/run/udev/data/";
constexpr int max_fds = 4096;

// The device number of each descriptor open on an emulated input node; 0 for others.
std::atomic<dev_t> node_of_fd[max_fds];

template <typename F>
F next(const char *name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string testbed() {
  const char *dir = std::getenv("UMOCKDEV_DIR");
  return dir ? dir : "";
}

std::string read_file(const std::string &path) {
  std::string text;
  if (FILE *file = next<FILE *(*)(const char *, const char *)>("fopen")(path.c_str(), "r")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// /run/udev/data/c13:74 → a file in the testbed with what udev would have
// written: initialised, every property of the device, the seat tag.
std::string database_entry(const char *path) {
  if (testbed().empty() || std::strncmp(path, udev_data, std::strlen(udev_data)) != 0) return "";
  const char *id = path + std::strlen(udev_data);
  if (id[0] != 'c') return "";
  const std::string uevent = read_file(testbed() + "/sys/dev/char/" + (id + 1) + "/uevent");
  if (uevent.empty()) return "";
  std::string entry = "I:1\n";
  size_t start = 0;
  while (start < uevent.size()) {
    size_t end = uevent.find('\n', start);
    if (end == std::string::npos) end = uevent.size();
    const std::string line = uevent.substr(start, end - start);
    if (line.rfind("ID_", 0) == 0 || line.rfind("LIBINPUT_", 0) == 0) entry += "E:" + line + "\n";
    start = end + 1;
  }
  entry += "G:seat\nQ:seat\nV:1\n";
  const std::string file = testbed() + "/udev-data-" + id;
  if (FILE *out = next<FILE *(*)(const char *, const char *)>("fopen")(file.c_str(), "w")) {
    std::fputs(entry.c_str(), out);
    std::fclose(out);
  }
  return file;
}

// The device number of an emulated /dev/input/eventN, from the testbed.
dev_t input_node(const char *path) {
  if (testbed().empty() || std::strncmp(path, "/dev/input/event", 16) != 0) return 0;
  const std::string number = read_file(testbed() + "/sys/class/input/" + (path + 11) + "/dev");
  unsigned major_number = 0, minor_number = 0;
  if (std::sscanf(number.c_str(), "%u:%u", &major_number, &minor_number) != 2) return 0;
  return makedev(major_number, minor_number);
}

int note_node(int fd, const char *path) {
  if (fd >= 0 && fd < max_fds) node_of_fd[fd].store(input_node(path));
  return fd;
}

// The emulated node a descriptor is open on; 0 for any other.
dev_t node_of(int fd) { return fd >= 0 && fd < max_fds ? node_of_fd[fd].load() : 0; }

// fstat and fstat64: the node's own number and kind in place of the pty's.
template <typename Status>
int status_of_node(const char *name, int fd, Status *status) {
  const int result = next<int (*)(int, Status *)>(name)(fd, status);
  if (const dev_t node = node_of(fd); result == 0 && node) {
    status->st_rdev = node;
    status->st_mode = (status->st_mode & ~S_IFMT) | S_IFCHR;
  }
  return result;
}

}  // namespace

extern "C" {

FILE *fopen(const char *path, const char *mode) {
  const std::string entry = database_entry(path);
  return next<FILE *(*)(const char *, const char *)>("fopen")(entry.empty() ? path : entry.c_str(), mode);
}

FILE *fopen64(const char *path, const char *mode) { return fopen(path, mode); }

int open(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  const std::string entry = database_entry(path);
  const int fd =
      next<int (*)(const char *, int, mode_t)>("open")(entry.empty() ? path : entry.c_str(), flags, mode);
  return note_node(fd, path);
}

int open64(const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  return open(path, flags, mode);
}

int openat(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  const std::string entry = database_entry(path);
  const int fd = next<int (*)(int, const char *, int, mode_t)>("openat")(
      dir, entry.empty() ? path : entry.c_str(), flags, mode);
  return note_node(fd, path);
}

int openat64(int dir, const char *path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = va_arg(args, mode_t);
  va_end(args);
  return openat(dir, path, flags, mode);
}

int close(int fd) {
  if (fd >= 0 && fd < max_fds) node_of_fd[fd].store(0);
  return next<int (*)(int)>("close")(fd);
}

int fstat(int fd, struct stat *status) { return status_of_node("fstat", fd, status); }

int fstat64(int fd, struct stat64 *status) { return status_of_node("fstat64", fd, status); }

ssize_t read(int fd, void *buffer, size_t size) {
  const auto real_read = next<ssize_t (*)(int, void *, size_t)>("read");
  ssize_t got = real_read(fd, buffer, size);
  if (got <= 0 || node_of(fd) == 0) return got;
  // The rest of a part-read event follows at once: wait for it.
  while (got % static_cast<ssize_t>(sizeof(input_event)) != 0) {
    pollfd readable{fd, POLLIN, 0};
    if (poll(&readable, 1, 1000) <= 0) break;
    const ssize_t more = real_read(fd, static_cast<char *>(buffer) + got, size - static_cast<size_t>(got));
    if (more <= 0 && errno != EAGAIN) break;
    if (more > 0) got += more;
  }
  return got;
}

}  // extern "C"
