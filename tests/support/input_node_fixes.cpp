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
// And for a run through the input helper: umockdev emulates a node's ioctls
// only for the process that opened it, so a descriptor another process
// hands over (SCM_RIGHTS) is a bare pty. A node's descriptor that arrives
// so is swapped, in the message, for one this process opens on that node.
// With CV_TEST_REFUSE_INPUT_NODES set, the program's own opens of the nodes
// are refused (EACCES), as for a user outside the input group; with
// CV_TEST_CALL_LOG (a file), every path it opens and every ioctl it asks
// for is written there, a line each ("open PATH", "ioctl REQUEST").
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <sys/socket.h>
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

void log_call(const char *what, const std::string &detail) {
  const char *log = std::getenv("CV_TEST_CALL_LOG");
  if (!log) return;
  const int fd =
      next<int (*)(const char *, int, mode_t)>("open")(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  const std::string line = std::string(what) + " " + detail + "\n";
  [[maybe_unused]] const ssize_t written = write(fd, line.data(), line.size());
  next<int (*)(int)>("close")(fd);
}

// Whether an open of path is refused as the user's own (not the swap's).
thread_local bool swapping = false;
bool refused(const char *path) {
  return !swapping && std::getenv("CV_TEST_REFUSE_INPUT_NODES") &&
         std::strncmp(path, "/dev/input/event", 16) == 0;
}

// The emulated node (/dev/input/eventN) whose pty a descriptor is open on; empty for none.
std::string node_behind(int fd) {
  struct stat received {};
  if (testbed().empty() || next<int (*)(int, struct stat *)>("fstat")(fd, &received) != 0) return "";
  const std::string folder = testbed() + "/dev/input";
  std::string found;
  if (DIR *nodes = opendir(folder.c_str())) {
    while (dirent *entry = readdir(nodes)) {
      struct stat node {};
      if (std::strncmp(entry->d_name, "event", 5) == 0 &&
          stat((folder + "/" + entry->d_name).c_str(), &node) == 0 && node.st_rdev == received.st_rdev)
        found = std::string("/dev/input/") + entry->d_name;
    }
    closedir(nodes);
  }
  return found;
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
  log_call("open", path);
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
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
  log_call("open", path);
  if (refused(path)) {
    errno = EACCES;
    return -1;
  }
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

int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void *argument = va_arg(args, void *);
  va_end(args);
  char text[32];
  std::snprintf(text, sizeof(text), "%#lx", request);
  log_call("ioctl", text);
  return next<int (*)(int, unsigned long, void *)>("ioctl")(fd, request, argument);
}

ssize_t recvmsg(int socket, msghdr *message, int flags) {
  const ssize_t got = next<ssize_t (*)(int, msghdr *, int)>("recvmsg")(socket, message, flags);
  if (got <= 0) return got;
  for (cmsghdr *header = CMSG_FIRSTHDR(message); header; header = CMSG_NXTHDR(message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      const std::string node = node_behind(fd);
      if (node.empty()) continue;
      swapping = true;
      const int own = open(node.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      swapping = false;
      if (own < 0) continue;
      close(fd);
      std::memcpy(CMSG_DATA(header) + i * sizeof(int), &own, sizeof(int));
    }
  }
  return got;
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
