#include "capture/devices/input_helper_link.h"

#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <string_view>

#include "base/console.h"
#include "capture/devices/helper_paths.h"
#include "helper/helper_protocol.h"

extern char **environ;

namespace {

int link_fd = -1;     // the client's end of the socket pair
pid_t prompt = -1;    // pkexec, and under it the helper
std::string pending;  // text not yet a whole line
std::deque<int> fds;  // descriptors come, each with its "added" line's bytes
bool said_ready = false;

// How the prompt ended, in words and with what to do (pkexec: 126 when the
// user dismissed it, 127 when it could not ask or was not allowed).
void say_end(int status) {
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (said_ready) {
    console_line(level_error, "the input helper ended (%d): devices plugged in from now on are not read\n",
                 code);
  } else if (code == 126) {
    console_line(level_error,
                 "permission to read the input devices was refused at the prompt; run again to be asked "
                 "again, or see the README's Wayland section for the other ways\n");
  } else if (code == 127) {
    console_line(level_error,
                 "permission to read the input devices could not be asked for: no polkit agent runs (start "
                 "your desktop's, e.g. lxpolkit on Sway), or this user may not; or add yourself to the input "
                 "group (sudo usermod -aG input $USER, then log in again), which lets every program you run "
                 "read every key\n");
  } else {
    console_line(level_error, "the input helper %s could not run (%d)\n", input_helper_path().c_str(), code);
  }
}

void reap() {
  if (prompt < 0) return;
  int status = 0;
  while (waitpid(prompt, &status, 0) < 0 && errno == EINTR) {
  }
  prompt = -1;
  say_end(status);
}

}  // namespace

bool input_helper_available() {
  const char *missing = access(privilege_prompt_path(), X_OK) != 0 ? privilege_prompt_path() : nullptr;
  const std::string helper = input_helper_path();
  if (!missing && access(helper.c_str(), X_OK) != 0) missing = helper.c_str();
  if (missing)
    console_line(level_info,
                 "%s is not installed: cv-input-helper cannot be started through polkit to read them\n",
                 missing);
  return !missing;
}

bool input_helper_start() {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
    console_line(level_error, "cannot start the input helper: %s\n", std::strerror(errno));
    return false;
  }
  // The helper's end is its standard input and output; nothing else is passed.
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
  posix_spawn_file_actions_adddup2(&actions, pair[1], 1);
  const std::string helper = input_helper_path();
  const char *prompt_path = privilege_prompt_path();
  char *argv[] = {const_cast<char *>(prompt_path), const_cast<char *>(helper.c_str()), nullptr};
  // Signals as a new process has them: this one blocks the stop signals
  // for the thread that waits for them.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  const int failed = posix_spawn(&prompt, prompt_path, &actions, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  close(pair[1]);
  if (failed != 0) {
    close(pair[0]);
    prompt = -1;
    console_line(level_error, "cannot run %s to ask for permission to read the input devices: %s\n",
                 prompt_path, std::strerror(failed));
    return false;
  }
  link_fd = pair[0];
  pending.clear();
  fds.clear();
  said_ready = false;
  return true;
}

int input_helper_fd() { return link_fd; }

bool input_helper_read(std::vector<helper_news> &news) {
  if (link_fd < 0) return false;
  char buffer[4096];
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 8)];
  iovec text{buffer, sizeof(buffer)};
  msghdr message{};
  message.msg_iov = &text;
  message.msg_iovlen = 1;
  message.msg_control = control;
  message.msg_controllen = sizeof(control);
  const ssize_t n = recvmsg(link_fd, &message, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  for (cmsghdr *header = CMSG_FIRSTHDR(&message); n > 0 && header; header = CMSG_NXTHDR(&message, header)) {
    if (header->cmsg_level != SOL_SOCKET || header->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (header->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int fd = -1;
      std::memcpy(&fd, CMSG_DATA(header) + i * sizeof(int), sizeof(int));
      fds.push_back(fd);
    }
  }
  if (n <= 0) {
    for (const int fd : fds) close(fd);
    fds.clear();
    close(link_fd);
    link_fd = -1;
    reap();
    return false;
  }
  pending.append(buffer, static_cast<size_t>(n));
  for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
    const std::string_view line(pending.data(), end);
    if (line.starts_with(helper_added) && !fds.empty()) {
      news.push_back({helper_news::added, std::string(line.substr(helper_added.size())), fds.front()});
      fds.pop_front();
    } else if (line.starts_with(helper_removed)) {
      news.push_back({helper_news::removed, std::string(line.substr(helper_removed.size())), -1});
    } else if (line == helper_ready) {
      said_ready = true;
      news.push_back({helper_news::ready, {}, -1});
    }
  }
  return true;
}

// The helper ends at once when told, or when its socket closes; the prompt
// may still be waiting for the user's answer, and is ended (it runs as the
// user, who may signal it).
void input_helper_stop() {
  if (link_fd >= 0) {
    [[maybe_unused]] const ssize_t sent = send(link_fd, helper_stop.data(), helper_stop.size(), MSG_NOSIGNAL);
    close(link_fd);
    link_fd = -1;
  }
  for (const int fd : fds) close(fd);
  fds.clear();
  if (prompt < 0) return;
  int status = 0;
  for (int waited_ms = 0; waitpid(prompt, &status, WNOHANG) == 0; waited_ms += 10) {
    if (waited_ms == 1000) kill(prompt, SIGTERM);
    usleep(10000);
  }
  prompt = -1;
}
