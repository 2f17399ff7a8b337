// cv-input-helper: started as root through pkexec by cv_client when its user
// may not read the input devices. It opens every keyboard, mouse and
// touchpad that udev names (read-only, never grabbed), hands each open
// descriptor to the client over the socket on its standard input and
// output, closes its own copy, and says when one is unplugged. It reads no
// input itself, opens nothing else, takes no command but "stop", ends when
// the client's end closes, and runs with no capability at all.
#include <fcntl.h>
#include <libudev.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "helper/device_choice.h"
#include "helper/helper_protocol.h"

namespace {

constexpr int client = 0;  // the socket: standard input (and output)

std::set<std::string> handed;  // the event nodes handed over and not unplugged

void say(const char *format, const char *a = "", const char *b = "") {
  std::fprintf(stderr, "cv-input-helper: ");
  std::fprintf(stderr, format, a, b);
  std::fputc('\n', stderr);
}

// The caller is the user pkexec authenticated: the socket's other end
// belongs to PKEXEC_UID.
int check_caller() {
  ucred peer{};
  socklen_t size = sizeof(peer);
  if (getsockopt(client, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) {
    say("its standard input is not a socket of cv_client's: it is started by cv_client only");
    return helper_exit_usage;
  }
  const char *authorised = std::getenv("PKEXEC_UID");
  char *end = nullptr;
  const unsigned long uid = authorised ? std::strtoul(authorised, &end, 10) : 0;
  if (!authorised || !*authorised || *end) {
    say("not started through pkexec (no PKEXEC_UID)");
    return helper_exit_usage;
  }
  if (uid != peer.uid) {
    const std::string peer_uid = std::to_string(peer.uid);
    say("refused: the socket's peer (uid %s) is not the user polkit authorised (uid %s)", peer_uid.c_str(),
        authorised);
    return helper_exit_wrong_caller;
  }
  return 0;
}

// Root needs no capability to open root's own device nodes: every one is
// dropped, from the bounding set too, and none can be gained again.
bool drop_capabilities() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  for (int cap = 0; prctl(PR_CAPBSET_READ, cap, 0, 0, 0) >= 0; ++cap)
    if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0 && errno != EPERM) return false;
  prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  return syscall(SYS_capset, &header, none) == 0;
}

bool tell(const std::string &line, int fd = -1) {
  iovec text{const_cast<char *>(line.data()), line.size()};
  msghdr message{};
  message.msg_iov = &text;
  message.msg_iovlen = 1;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  if (fd >= 0) {
    message.msg_control = control;
    message.msg_controllen = sizeof(control);
    cmsghdr *header = CMSG_FIRSTHDR(&message);
    header->cmsg_level = SOL_SOCKET;
    header->cmsg_type = SCM_RIGHTS;
    header->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(header), &fd, sizeof(int));
  }
  return sendmsg(client, &message, MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
}

// A device present or plugged in: handed over when it is one of those.
bool consider(udev_device *device) {
  const char *node = udev_device_get_devnode(device);
  const auto property = [device](const char *name) { return udev_device_get_property_value(device, name); };
  if (!node || handed.count(node) || !helper_hands_over(udev_device_get_sysname(device), property))
    return true;
  const int fd = open(node, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    say("cannot open %s: %s", node, std::strerror(errno));
    return true;
  }
  const bool told = tell(std::string(helper_added) + node + "\n", fd);
  close(fd);  // the client's now; this process keeps none
  if (told) handed.insert(node);
  return told;
}

bool removed(udev_device *device) {
  const char *node = udev_device_get_devnode(device);
  if (!node || !handed.erase(node)) return true;
  return tell(std::string(helper_removed) + node + "\n");
}

// The client's end: "stop", or closed. Anything else is not a command.
bool client_wants_more() {
  char buffer[256];
  const ssize_t n = read(client, buffer, sizeof(buffer));
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  return n > 0 &&
         std::string_view(buffer, static_cast<size_t>(n)).find(helper_stop) == std::string_view::npos;
}

}  // namespace

int main() {
  if (const int refused = check_caller()) return refused;
  if (!drop_capabilities()) {
    say("cannot drop its capabilities: %s", std::strerror(errno));
    return helper_exit_setup;
  }
  udev *devices = udev_new();
  udev_monitor *monitor = devices ? udev_monitor_new_from_netlink(devices, "udev") : nullptr;
  if (!monitor || udev_monitor_filter_add_match_subsystem_devtype(monitor, "input", nullptr) < 0 ||
      udev_monitor_enable_receiving(monitor) < 0) {
    say("cannot watch the input devices through udev");
    return helper_exit_setup;
  }
  // Watched first, listed then: a device plugged in meanwhile is not missed
  // (one seen twice is handed over once).
  udev_enumerate *listing = udev_enumerate_new(devices);
  udev_enumerate_add_match_subsystem(listing, "input");
  udev_enumerate_scan_devices(listing);
  udev_list_entry *entry = nullptr;
  bool going = true;
  udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(listing)) {
    if (udev_device *device = udev_device_new_from_syspath(devices, udev_list_entry_get_name(entry))) {
      going = going && consider(device);
      udev_device_unref(device);
    }
  }
  udev_enumerate_unref(listing);
  going = going && tell(std::string(helper_ready) + "\n");
  pollfd watched[2] = {{udev_monitor_get_fd(monitor), POLLIN, 0}, {client, POLLIN, 0}};
  while (going) {
    if (poll(watched, 2, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (watched[1].revents) going = client_wants_more();
    if (going && watched[0].revents) {
      if (udev_device *device = udev_monitor_receive_device(monitor)) {
        const char *action = udev_device_get_action(device);
        if (action && std::strcmp(action, "add") == 0) going = consider(device);
        if (action && std::strcmp(action, "remove") == 0) going = removed(device);
        udev_device_unref(device);
      }
    }
  }
  udev_monitor_unref(monitor);
  udev_unref(devices);
  return 0;
}
