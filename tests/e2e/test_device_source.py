"""The input devices as the capture source: the real cv_client reading
keyboards and mice emulated by umockdev, against cv_receiver. It must give
the records the X11 hook gives for the same actions, see devices come and
go, say why it cannot read them, keep the lock screen's keys to itself and
read gamepads without a display."""
import json
import os
import pwd
import re
import signal
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
import emulated_input
import input_script
from programs import CLIENT, Client, XServer
from receiver import ReceiverProcess
from emulated_input import EV_KEY, EV_REL, REL_X, REL_Y, Device, Testbed
from input_script import KEY
from processes import eventually, free_port

LOCK_BITS = 0xE000  # Num, Caps and Scroll Lock: Xvfb has no LEDs, so its hook never sets them
KEY_F12, KEY_RIGHTALT = 88, 100
NO_DISPLAY = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
# No logind here unless a test brings its own: a bus address that leads nowhere.
NO_DISPLAY["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=/nonexistent/cv-no-bus"


def key_frames(code, gap=0.06, hold=0.04):
    return [(gap, [(EV_KEY, code, 1)]), (hold, [(EV_KEY, code, 0)])]


# The client built to read the devices through the input helper, with a
# stand-in for pkexec (tests/CMakeLists.txt); the devices are refused to it.
THROUGH_HELPER = os.path.join(os.path.dirname(CLIENT), "tests", "stand_in", "cv_client")


class DeviceRun:
    """A testbed with devices, a receiver and the client reading them; for a
    test whose class says through_helper, the client that may not open them
    and is handed them by the input helper."""

    def __init__(self, test, devices, args=("-k", "-m"), env=None):
        self.bed = Testbed()
        test.addCleanup(self.bed.close)
        for device in devices:
            self.bed.add(device)
        self.receiver = ReceiverProcess(json=True)
        test.addCleanup(self.receiver.stop)
        helped = getattr(test, "through_helper", False)
        env = dict(NO_DISPLAY, **(env or {}), **({"CV_TEST_REFUSE_INPUT_NODES": "1"} if helped else {}))
        self.client = Client(["-a", self.receiver.url, "-n", "devices"] + list(args), env=self.bed.env(env),
                             program=THROUGH_HELPER if helped else None)
        self.helped = helped
        test.addCleanup(self.kill)

    def started(self):
        """Whether the run started (through the helper, when it was to)."""
        started = self.client.wait_for("uiohook started", timeout=15)
        return started and (not self.helped or any("asking for permission to start cv-input-helper" in line
                                                   for line in self.client.lines))

    def play(self, device, items):
        self.bed.send(device, items)

    def finish(self):
        self.client.process.send_signal(signal.SIGINT)
        code, out, err = self.client.finish(15)
        self.receiver.stop()
        self.events = self.receiver.events()
        return code, out, err

    def kill(self):
        if self.client.process.poll() is None:
            self.client.process.kill()
            self.client.finish(5)


def comparable(event):
    kept = input_script.comparable(event)
    if kept is not None:
        kept["mask"] &= ~LOCK_BITS
    return kept


def having(name, count):
    return lambda events: sum(1 for e in events if e["event"] == name) >= count


class DeviceRecords(unittest.TestCase):
    def test_the_scripted_sequence_gives_the_records_of_the_x11_hook(self):
        keyboard, mouse = Device(1, "keyboard"), Device(2, "mouse")
        run = DeviceRun(self, [keyboard, mouse])
        self.assertTrue(run.started(), "".join(run.client.lines))
        items = input_script.as_frames()
        # Keys on the keyboard, then the rest on the mouse once every key has
        # come: a replay starts when it is loaded.
        split = next(i for i, (_, evs) in enumerate(items) if evs[0][1] >= 0x110 or evs[0][0] == EV_REL)
        with open(os.path.join(HERE, "x11_reference.json")) as reference:
            key_records = sum(1 for e in json.load(reference) if e["event"].startswith("key"))
        run.play(keyboard, items[:split])
        self.assertTrue(run.receiver.wait_for_events(
            lambda events: sum(1 for e in events if e["event"].startswith("key")) >= key_records))
        run.play(mouse, items[split:])
        with open(os.path.join(HERE, "x11_reference.json")) as reference:
            expected = [dict(e, mask=e["mask"] & ~LOCK_BITS) for e in json.load(reference)]
        run.receiver.wait_for_events(lambda events: len([e for e in events if comparable(e)]) >= len(expected))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        got = [e for e in map(comparable, run.events) if e]
        self.assertEqual(got, expected)
        dragged = [e for e in run.events if e["event"] == "mouse_dragged"]
        self.assertTrue(dragged and all(e["mask"] & 0x100 for e in dragged), run.events)
        # Caps Lock is on between its two presses: the device source says so.
        b = next(e for e in run.events if e["event"] == "key_pressed" and e["key"] == "B")
        self.assertTrue(b["mask"] & 0x4000, b)

    def test_the_layout_types_its_text_and_the_leds_seed_the_locks(self):
        keyboard = Device(3, "keyboard", leds=(emulated_input.LED_CAPSL,))
        mouse = Device(4, "mouse", hi_res=True)
        run = DeviceRun(self, [keyboard, mouse], env={"XKB_DEFAULT_LAYOUT": "de"})
        self.assertTrue(run.started(), "".join(run.client.lines))
        self.assertIn("info:  Layout:   de (XKB_DEFAULT_LAYOUT)\n", run.client.lines)
        altgr = [(0.06, [(EV_KEY, KEY_RIGHTALT, 1)])] + key_frames(KEY["Q"]) + key_frames(KEY["E"]) + [
            (0.04, [(EV_KEY, KEY_RIGHTALT, 0)])] + key_frames(KEY["A"])
        run.play(keyboard, altgr)
        wheel = input_script.as_frames([(60, "wheel", "down"), (60, "wheel", "up")], hi_res_wheel=True)
        run.play(mouse, wheel)
        run.receiver.wait_for_events(lambda events: having("key_typed", 3)(events) and having("mouse_wheel", 2)(events))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        typed = [e for e in run.events if e["event"] == "key_typed"]
        self.assertEqual([chr(e["keychar"]) for e in typed], ["@", "€", "A"])
        self.assertEqual(typed[0]["rawcode"], 0x40)  # the "at" keysym
        self.assertTrue(all(e["mask"] & 0x4000 for e in run.events if e["event"].startswith("key")),
                        "the Caps Lock LED was lit when the keyboard was opened")
        wheels = [e for e in run.events if e["event"] == "mouse_wheel"]
        self.assertEqual([(e["rotation"], e["direction"]) for e in wheels], [(1, 3), (-1, 3)],
                         "three high-resolution steps make one notch")

    def test_a_burst_keeps_every_key_and_every_motion_in_order(self):
        keyboard, mouse = Device(5, "keyboard"), Device(6, "mouse")
        run = DeviceRun(self, [keyboard, mouse])
        self.assertTrue(run.started(), "".join(run.client.lines))
        keys = [(0.0004, [(EV_KEY, KEY_F12, i % 2 == 0)]) for i in range(1000)]
        # Back and forth in runs of 50, never reaching the box's edges.
        moves = [(0.0002, [(EV_REL, REL_X, 4 if (i // 50) % 2 == 0 else -4), (EV_REL, REL_Y, 0)])
                 for i in range(10000)]
        run.play(keyboard, keys)
        run.play(mouse, moves)
        run.receiver.wait_for_events(lambda events: having("key_released", 500)(events) and having("mouse_moved", 10000)(events))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        presses = [e["event"] for e in run.events if e["event"] in ("key_pressed", "key_released")]
        self.assertEqual(presses, ["key_pressed", "key_released"] * 500)
        xs = [e["x"] for e in run.events if e["event"] == "mouse_moved"]
        self.assertEqual(len(xs), 10000)
        # The direction changes every 50 motions, as played.
        steps = [b - a for a, b in zip(xs, xs[1:])]
        turns = sum(1 for a, b in zip(steps, steps[1:]) if (a > 0) != (b > 0))
        self.assertEqual(turns, 10000 // 50 - 1)


    def test_raw_motion_sums_the_mouses_counts_past_the_boxs_edge(self):
        mouse = Device(6, "mouse")
        run = DeviceRun(self, [mouse], args=("-m", "--raw-motion"))
        self.assertTrue(run.started(), "".join(run.client.lines))
        # 6000 counts to the right, far past the pointer's box.
        run.play(mouse, [(0.001, [(EV_REL, REL_X, 30), (EV_REL, REL_Y, 0)]) for _ in range(200)])
        self.assertTrue(run.receiver.wait_for_events(
            lambda events: sum(e.get("dx", 0) for e in events if e["event"] == "mouse_motion") >= 6000))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        xs = [e["x"] for e in run.events if e["event"] == "mouse_moved"]
        self.assertLess(max(xs) - min(xs), 6000, "the pointer stops at the box's edge")
        motion = [e for e in run.events if e["event"] == "mouse_motion"]
        self.assertEqual((sum(e["dx"] for e in motion), sum(e["dy"] for e in motion)), (6000, 0))


class DevicesComingAndGoing(unittest.TestCase):
    def test_devices_plugged_in_and_out_while_running(self):
        keyboard = Device(7, "keyboard")
        run = DeviceRun(self, [keyboard])
        self.assertTrue(run.started(), "".join(run.client.lines))
        mouse = Device(8, "mouse")
        run.bed.add(mouse)
        self.assertTrue(run.client.wait_for("input device added: %s (event8)" % mouse.name))
        run.play(mouse, [(0.06, [(EV_KEY, emulated_input.BTN_LEFT, 1)]), (0.06, [(EV_KEY, emulated_input.BTN_LEFT, 0)])])
        self.assertTrue(run.receiver.wait_for_events(having("mouse_clicked", 1)))
        run.bed.remove(mouse)
        self.assertTrue(run.client.wait_for("input device removed: %s (event8)" % mouse.name))
        run.bed.remove(keyboard)
        self.assertTrue(run.client.wait_for("input device removed: %s (event7)" % keyboard.name))
        # With every device gone the run goes on, and takes a new keyboard.
        second = Device(9, "keyboard")
        run.bed.add(second)
        self.assertTrue(run.client.wait_for("input device added: %s (event9)" % second.name))
        run.play(second, key_frames(KEY["A"]))
        self.assertTrue(run.receiver.wait_for_events(having("key_released", 1)))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        self.assertNotIn("error:", out)


def libraries_for_anyone(test):
    """A directory that every user can read, with the client's libraries
    that lie where only root may look (a build's SDL in root's cache)."""
    import shutil
    import tempfile
    folder = tempfile.mkdtemp()
    test.addCleanup(shutil.rmtree, folder)
    os.chmod(folder, 0o755)
    for line in subprocess.run(["ldd", CLIENT], capture_output=True, text=True).stdout.splitlines():
        found = re.match(r"\s*(\S+) => (/\S+)", line)
        if found and found.group(2).startswith("/root/"):
            shutil.copy(found.group(2), os.path.join(folder, found.group(1)))
    for name in os.listdir(folder):
        os.chmod(os.path.join(folder, name), 0o755)
    return folder


class Refusals(unittest.TestCase):
    def test_unreadable_devices_end_the_run_with_the_fix(self):
        if os.getuid() != 0:
            self.skipTest("needs root to run the client as another user")
        keyboard = Device(10, "keyboard")
        bed = Testbed()
        self.addCleanup(bed.close)
        bed.add(keyboard)
        nobody = pwd.getpwnam("nobody")
        bed.restrict(keyboard, 0)
        bed.open_to_everyone()
        receiver = ReceiverProcess(json=True)
        self.addCleanup(receiver.stop)
        env = bed.env(NO_DISPLAY)
        env["LD_LIBRARY_PATH"] = libraries_for_anyone(self)
        client = Client(["-a", receiver.url, "-n", "refused", "-k"],
                        prefix=["setpriv", "--reuid=%d" % nobody.pw_uid, "--regid=%d" % nobody.pw_gid,
                                "--clear-groups", "--"],
                        env=env)
        code, out, err = client.finish(20)
        self.assertEqual(code, 4, out + err)
        self.assertRegex(out, r"(?m)^error: cannot read the input devices \(/dev/input/event10: Permission denied\): "
                              r"add yourself to the input group: sudo usermod -aG input \$USER, then log in again$")

    def test_no_device_at_all_is_said_so(self):
        bed = Testbed()
        self.addCleanup(bed.close)
        receiver = ReceiverProcess(json=True)
        self.addCleanup(receiver.stop)
        code, out, err = Client(["-a", receiver.url, "-n", "nothing", "-m"], env=bed.env(NO_DISPLAY)).finish(20)
        self.assertEqual(code, 4, out + err)
        self.assertIn("error: no keyboard or pointing device found among the input devices of seat0\n", out)


class MockedLogind:
    """logind on a private bus of its own: python3-dbusmock's template, with
    one session, "c1", whose lock state a test sets."""

    def __init__(self, test):
        import dbus
        # Outside umockdev's view of the system: the bus is a real one.
        clean = {k: v for k, v in os.environ.items() if k not in ("LD_PRELOAD", "UMOCKDEV_DIR")}
        self.bus_process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"],
                                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, env=clean)
        test.addCleanup(self._end, self.bus_process)
        self.address = self.bus_process.stdout.readline().strip()
        env = dict(clean, DBUS_SYSTEM_BUS_ADDRESS=self.address)
        self.mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--system", "--template", "logind"],
                                     env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        test.addCleanup(self._end, self.mock)
        self.bus = dbus.bus.BusConnection(self.address)
        if not eventually(lambda: self.bus.name_has_owner("org.freedesktop.login1"), every=0.05):
            raise RuntimeError("the mocked logind did not start")
        manager = self.bus.get_object("org.freedesktop.login1", "/org/freedesktop/login1")
        path = manager.AddSession("c1", "seat0", dbus.UInt32(os.getuid()), "streamer", True,
                                  dbus_interface="org.freedesktop.DBus.Mock")
        self.session = self.bus.get_object("org.freedesktop.login1", path)

    def lock(self, locked):
        self.session.SetLockedHint(locked, dbus_interface="org.freedesktop.login1.Session")

    @staticmethod
    def _end(process):
        process.terminate()
        process.wait(5)
        if process.stdout:
            process.stdout.close()


class LockedSession(unittest.TestCase):
    def test_keys_typed_while_the_session_is_locked_are_not_sent(self):
        logind = MockedLogind(self)
        keyboard = Device(11, "keyboard")
        run = DeviceRun(self, [keyboard], args=("-k",),
                        env={"DBUS_SYSTEM_BUS_ADDRESS": logind.address, "XDG_SESSION_ID": "c1"})
        self.assertTrue(run.started(), "".join(run.client.lines))
        # Ctrl held into the lock: its release must still come.
        run.play(keyboard, key_frames(KEY["A"]) + [(0.06, [(EV_KEY, KEY["LEFTCTRL"], 1)])])
        self.assertTrue(run.receiver.wait_for_events(having("key_pressed", 2)))
        logind.lock(True)
        self.assertTrue(run.client.wait_for("the session is locked: keys are not sent until it is unlocked"))
        # Ctrl's release comes last: once it has come, the client has seen
        # the keys before it too.
        run.play(keyboard, key_frames(KEY["B"]) + key_frames(KEY["C"]) + [(0.06, [(EV_KEY, KEY["LEFTCTRL"], 0)])])
        self.assertTrue(run.receiver.wait_for_events(having("key_released", 2)))
        logind.lock(False)
        self.assertTrue(run.client.wait_for("the session is unlocked: keys are sent again"))
        run.play(keyboard, key_frames(KEY["E"]))
        self.assertTrue(run.receiver.wait_for_events(having("key_released", 3)))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        keys = [(e["event"], e["key"]) for e in run.events if e["event"] != "key_typed"]
        self.assertEqual(keys, [("key_pressed", "A"), ("key_released", "A"), ("key_pressed", "CONTROL_L"),
                                ("key_released", "CONTROL_L"), ("key_pressed", "E"), ("key_released", "E")])
        self.assertNotIn("logind cannot be reached", out)

    def test_without_logind_the_run_says_the_lock_screen_is_not_kept_private(self):
        keyboard = Device(12, "keyboard")
        run = DeviceRun(self, [keyboard], args=("-k",))
        self.assertTrue(run.started(), "".join(run.client.lines))
        self.assertTrue(run.client.wait_for(
            "info: logind cannot be reached: keys typed on the lock screen would be sent too"))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(out.count("logind cannot be reached"), 1)


class GamepadsWithoutADisplay(unittest.TestCase):
    def test_gamepads_are_read_through_the_offscreen_driver(self):
        receiver = ReceiverProcess(json=True)
        self.addCleanup(receiver.stop)
        os.environ.setdefault("CV_TEST_PAD_STEP_MS", "150")
        client = Client(["-a", receiver.url, "-n", "pads", "-g"], preload_pad=True, env=NO_DISPLAY)
        self.assertTrue(client.wait_for("gamepads are read through its offscreen video driver"), "".join(client.lines))
        self.assertTrue(receiver.wait_for_events(lambda events: any(e["event"] == "gamepad_added" for e in events)),
                        receiver.events())
        client.process.send_signal(signal.SIGINT)
        code, out, err = client.finish(15)
        self.assertEqual(code, 0, out + err)


def mapped(pid):
    with open("/proc/%d/maps" % pid) as f:
        return f.read()


class LibrariesMapped(unittest.TestCase):
    """The devices' libraries (libinput, xkbcommon, sd-bus, udev) are mapped
    only by a run that reads the devices."""

    def test_only_a_run_of_the_devices_maps_their_libraries(self):
        run = DeviceRun(self, [Device(5, "keyboard")])
        self.assertTrue(run.started(), "".join(run.client.lines))
        maps = mapped(run.client.process.pid)
        self.assertIn("/cv_devices.so", maps)
        self.assertIn("libinput.so", maps)
        display = XServer()
        self.addCleanup(display.close)
        receiver = ReceiverProcess(json=True)
        self.addCleanup(receiver.stop)
        client = Client(["-a", receiver.url, "-n", "hook", "-k", "-m"], env=dict(os.environ, DISPLAY=display.env["DISPLAY"]))
        self.addCleanup(lambda: client.process.poll() is None and (client.process.kill(), client.finish(5)))
        self.assertTrue(client.wait_for("uiohook started", timeout=15), "".join(client.lines))
        maps = mapped(client.process.pid)
        for library in ("/cv_devices.so", "libinput.so", "libxkbcommon.so", "libsystemd.so"):
            self.assertNotIn(library, maps, "an X11 run")


class SourceChoice(unittest.TestCase):
    CASES = [
        # (environment, option, the configuration line)
        ({"WAYLAND_DISPLAY": "wayland-0", "DISPLAY": ":99"}, None, "input devices"),
        ({"DISPLAY": ":99"}, None, "X11 hook"),
        ({}, None, "input devices"),
        ({"WAYLAND_DISPLAY": "wayland-0", "DISPLAY": ":99"}, "x11", "X11 hook"),
        ({"DISPLAY": ":99"}, "devices", "input devices"),
        ({}, "auto", "input devices"),
    ]

    def test_the_session_and_the_option_choose_the_source(self):
        for env, option, line in self.CASES:
            with self.subTest(env=env, option=option):
                args = [CLIENT, "-a", "ws://127.0.0.1:1/", "-n", "choice", "-k"]
                if option:
                    args.append("--capture-source=" + option)
                out = subprocess.run(args, capture_output=True, text=True, timeout=20,
                                     env=dict(NO_DISPLAY, **env)).stdout
                self.assertIn("info:  Capture:  %s\n" % line, out)

    def test_an_unknown_source_is_an_option_error(self):
        result = subprocess.run([CLIENT, "-a", "ws://127.0.0.1:1/", "-n", "choice", "-k", "--capture-source=wayland"],
                                capture_output=True, text=True, timeout=20, env=NO_DISPLAY)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stderr, "error: option `--capture-source` must be one of auto|x11|devices\n")
        self.assertNotIn("Capture:", result.stdout)


if __name__ == "__main__":
    # The testbed sends uevents for devices it sees through umockdev's eyes.
    if "libumockdev-preload" not in os.environ.get("LD_PRELOAD", ""):
        os.execvp("umockdev-wrapper", ["umockdev-wrapper", sys.executable] + sys.argv)
    unittest.main()
