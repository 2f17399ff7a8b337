"""Keyboards and mice emulated with umockdev, for reading input devices
without any: a testbed of this process (libumockdev through GObject
introspection), devices described from a small table, their input written
as the kernel writes it, and the environment that makes a client see them (umockdev's
preload library, behind this suite's own fixes: input_node_fixes.cpp).

Devices are input nodes /dev/input/event<N> with char numbers 13:(64+N)."""
import os
import struct
import time

import gi

gi.require_version("UMockdev", "1.0")
from gi.repository import UMockdev  # noqa: E402

NODE_FIXES = os.environ["CV_INPUT_NODE_FIXES"]
EV_SYN, EV_KEY, EV_REL, EV_MSC, EV_LED, EV_REP = 0, 1, 2, 4, 0x11, 0x14
BTN_LEFT, BTN_TASK = 0x110, 0x117
REL_X, REL_Y, REL_HWHEEL, REL_WHEEL, REL_WHEEL_HI_RES = 0, 1, 6, 8, 11
LED_NUML, LED_CAPSL, LED_SCROLLL = 0, 1, 2


def bits(size, codes):
    data = bytearray(size)
    for code in codes:
        data[code // 8] |= 1 << (code % 8)
    return bytes(data)


class Device:
    """One emulated input device: kind "keyboard", "mouse" or "joystick" (as
    udev marks it; its events a mouse's); leds are the
    LEDs lit when it is opened; hi_res gives a mouse a high-resolution wheel."""

    def __init__(self, number, kind, name=None, leds=(), hi_res=False):
        self.number = number
        self.kind = kind
        self.name = name or "cv emulated %s %d" % (kind, number)
        self.node = "/dev/input/event%d" % number
        self.sysfs = "/devices/virtual/input/input%d" % (100 + number)
        self.leds = leds
        self.hi_res = hi_res

    def event_bits(self):
        if self.kind == "keyboard":
            return {EV_KEY: bits(96, range(1, 249)), EV_MSC: bits(8, [4]), EV_LED: bits(8, [0, 1, 2])}
        rel = [REL_X, REL_Y, REL_HWHEEL, REL_WHEEL] + ([REL_WHEEL_HI_RES] if self.hi_res else [])
        return {EV_KEY: bits(96, range(BTN_LEFT, BTN_TASK + 1)), EV_REL: bits(8, rel), EV_MSC: bits(8, [4])}

    def description(self):
        """The device in umockdev's record format: the event node and its parent."""
        role = {"keyboard": "ID_INPUT_KEYBOARD=1\nE: ID_INPUT_KEY=1", "mouse": "ID_INPUT_MOUSE=1",
                "joystick": "ID_INPUT_JOYSTICK=1"}[self.kind]
        minor = 64 + self.number
        return ("P: {sysfs}/event{n}\nN: input/event{n}\nE: DEVNAME=/dev/input/event{n}\nE: MAJOR=13\n"
                "E: MINOR={minor}\nE: SUBSYSTEM=input\nE: ID_INPUT=1\nE: {role}\nA: dev=13:{minor}\n\n"
                "P: {sysfs}\nE: SUBSYSTEM=input\nE: NAME=\"{name}\"\nE: PRODUCT=3/1/1/1\nE: ID_INPUT=1\n"
                "E: {role}\nA: name={name}\n").format(sysfs=self.sysfs, n=self.number, minor=minor, role=role,
                                                     name=self.name)

    def ioctls(self):
        """What libevdev asks of the device when it is opened, in umockdev's
        ioctl format: every answer exactly as long as the request."""
        types = self.event_bits()
        name = self.name.encode()
        lines = ["@DEV %s" % self.node,
                 "EVIOCGVERSION 0 01000100",
                 "EVIOCGID 0 0300010001000100",
                 "EVIOCGBIT(0) 8 " + bits(8, [EV_SYN] + sorted(types) + ([EV_REP] if self.kind == "keyboard" else [])).hex(),
                 "EVIOCGNAME %d %s" % (len(name) + 1, (name + bytes(255 - len(name))).hex()),
                 "EVIOCGPHYS 0 " + bytes(255).hex(),
                 "EVIOCGUNIQ 0 " + bytes(255).hex(),
                 "EVIOCGPROP 0 " + bytes(8).hex()]
        for type_, size in ((EV_KEY, 96), (EV_REL, 8), (3, 8), (EV_MSC, 8), (5, 8), (EV_LED, 8), (0x12, 8),
                            (0x15, 16)):
            lines.append("EVIOCGBIT(%d) %d %s" % (type_, size, types.get(type_, bytes(size)).hex()))
        lines += ["EVIOCGKEY 0 " + bytes(96).hex(),
                  "EVIOCGLED 0 " + bits(8, self.leds).hex(),
                  "EVIOCGSW 0 " + bytes(8).hex(),
                  "EVIOCGREP 0 fa00000021000000"]
        return "\n".join(lines) + "\n"


class Testbed:
    """A umockdev testbed in this process, with files in its directory."""

    def __init__(self):
        self.bed = UMockdev.Testbed.new()
        self.root = self.bed.get_root_dir()
        self.files = 0

    def write(self, text):
        self.files += 1
        path = os.path.join(self.root, "cv-%d" % self.files)
        with open(path, "w") as out:
            out.write(text)
        return path

    def add(self, device):
        """Adds the device, its ioctls attached first, so that a client that
        sees it appear can open it at once."""
        self.bed.load_ioctl(device.node, self.write(device.ioctls()))
        self.bed.add_from_string(device.description())
        for path in (device.sysfs, device.sysfs + "/event%d" % device.number):
            self.bed.uevent("/sys" + path, "add")

    def remove(self, device):
        """Unplugs the device: "remove" uevents, the event node's before its parent's."""
        for path in (device.sysfs + "/event%d" % device.number, device.sysfs):
            self.bed.uevent("/sys" + path, "remove")
        for path in (device.sysfs + "/event%d" % device.number, device.sysfs):
            self.bed.remove_device("/sys" + path)

    def send(self, device, items):
        """Writes (gap_s, [(type, code, value), ...]) frames to the device as
        its kernel would, each ended by SYN_REPORT and stamped with the
        monotonic time it is written at, after its gap."""
        fd = self.bed.get_dev_fd(device.node)
        due = monotonic()
        for gap, events in items:
            due += gap
            wait = due - monotonic()
            if wait > 0:
                time.sleep(wait)
            write_frame(fd, events)

    def open_to_everyone(self):
        """Lets other users into the testbed: its directory and umockdev's
        sockets, which a client reaches before it opens a node."""
        os.chmod(self.root, 0o1777)
        for folder, _, names in os.walk(os.path.join(self.root, "ioctl")):
            os.chmod(folder, 0o755)
            for name in names:
                os.chmod(os.path.join(folder, name), 0o777)

    def restrict(self, device, gid):
        """Makes the device's node (the pty behind it) readable by root and group gid only."""
        path = os.path.join(self.root, device.node.lstrip("/"))
        os.chown(path, 0, gid)
        os.chmod(path, 0o660)

    def env(self, base=None):
        """The environment that shows a client this testbed."""
        env = dict(base or os.environ)
        # A sanitizer's runtime would want to come first: programs.py lets it not.
        env["LD_PRELOAD"] = ":".join([NODE_FIXES, "libumockdev-preload.so.0"])
        env["UMOCKDEV_DIR"] = self.root
        return env

    def close(self):
        self.bed.clear()
        del self.bed


def monotonic():
    return time.clock_gettime(time.CLOCK_MONOTONIC)


def write_frame(fd, events):
    """Writes [(type, code, value), ...] and a SYN_REPORT to an emulated
    device's fd, stamped with the monotonic time now, as its kernel would.
    Returns that time."""
    now = monotonic()
    seconds, micro = int(now), int((now % 1) * 1e6)
    data = b"".join(struct.pack("llHHi", seconds, micro, type_, code, value)
                    for type_, code, value in list(events) + [(EV_SYN, 0, 0)])
    while data:
        data = data[os.write(fd, data):]
    return now

