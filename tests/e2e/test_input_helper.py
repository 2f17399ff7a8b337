"""The input helper (cv-input-helper): against umockdev devices, what it
hands over and what it refuses, and the real cv_client reading the devices
it may not open through it, with a stand-in for pkexec (the real one needs
polkit and an agent). Run as root: the helper opens the devices as root."""
import fcntl
import os
import socket
import subprocess
import sys
import unittest

import test_device_source
from emulated_input import Device, Testbed
from programs import CLIENT
from processes import eventually, kill
from test_device_source import NO_DISPLAY, DeviceRun

HELPER = os.path.join(os.path.dirname(CLIENT), "cv-input-helper")


# --- the client through the helper ---------------------------------------------------

class DeviceRecordsThroughHelper(test_device_source.DeviceRecords):
    """The device source's records, from devices the helper handed over."""
    through_helper = True


class DevicesComingAndGoingThroughHelper(test_device_source.DevicesComingAndGoing):
    through_helper = True


class LockedSessionThroughHelper(test_device_source.LockedSession):
    through_helper = True


class PromptAnswers(unittest.TestCase):
    through_helper = True

    def test_a_refused_prompt_or_none_to_ask_with_is_one_line_with_what_to_do(self):
        for answer, said in (("refuse", r"(?m)^error: permission to read the input devices was refused at the "
                                        r"prompt; run again to be asked again"),
                             ("no-agent", r"(?m)^error: permission to read the input devices could not be asked "
                                          r"for: no polkit agent runs .*input group.*read every key$")):
            with self.subTest(answer=answer):
                run = DeviceRun(self, [Device(31, "keyboard")], env={"CV_TEST_PROMPT": answer})
                code, out, err = run.client.finish(15)
                self.assertEqual(code, 4, out + err)
                self.assertRegex(out, r"(?m)^info: the input devices are not yours to read \(/dev/input/event31: "
                                      r"Permission denied\): asking for permission to start cv-input-helper")
                self.assertRegex(out, said)
                self.assertEqual(out.count("error: permission"), 1, out)

    def test_a_stop_while_the_prompt_waits_ends_the_run(self):
        run = DeviceRun(self, [Device(32, "keyboard")], env={"CV_TEST_PROMPT": "wait"})
        self.assertTrue(run.client.wait_for("asking for permission"), "".join(run.client.lines))
        code, out, err = run.finish()
        self.assertEqual(code, 0, out + err)
        self.assertIn("info: network stopped\n", out)


# --- the helper itself -----------------------------------------------------------------

class Helper:
    """cv-input-helper on one end of a socket pair (made by this process, or
    handed over by another: pair), PKEXEC_UID as pkexec sets it; its news read
    from the other end, with the descriptors that come with it."""

    def __init__(self, test, bed, uid="0", pair=None, log=None):
        self.mine, theirs = pair or socket.socketpair()
        self.mine.settimeout(10)
        env = bed.env(dict(os.environ, **({"PKEXEC_UID": uid} if uid is not None else {}),
                           **({"CV_TEST_CALL_LOG": log} if log else {})))
        self.process = subprocess.Popen([HELPER], stdin=theirs, stdout=theirs, stderr=subprocess.PIPE, env=env,
                                        text=True)
        theirs.close()
        self.text, self.handed = "", {}  # node -> the descriptor it came with
        test.addCleanup(self.close)

    def close(self):
        kill(self.process)
        self.process.stderr.close()
        self.mine.close()
        for fd in self.handed.values():
            os.close(fd)

    def read_until(self, line):
        """Reads news until line has come; False if the helper ends first."""
        while line + "\n" not in self.text:
            try:
                data, fds, _, _ = socket.recv_fds(self.mine, 4096, 8)
            except socket.timeout:
                return False
            if not data:
                return False
            text = data.decode()
            for fd, added in zip(fds, [line for line in text.splitlines() if line.startswith("added ")]):
                self.handed[added.split()[1]] = fd
            self.text += text
        return True

    def ended(self):
        """Its exit code and what it said, once it has ended."""
        code = self.process.wait(10)
        return code, self.process.stderr.read()


def same_device(fd, bed, node):
    """Whether fd is open on the device behind the testbed's node."""
    return os.fstat(fd).st_rdev == os.stat(os.path.join(bed.root, node.lstrip("/"))).st_rdev


def status_field(pid, name):
    with open("/proc/%d/status" % pid) as status:
        return next(line.split()[1] for line in status if line.startswith(name + ":"))


class InputHelper(unittest.TestCase):
    def setUp(self):
        self.bed = Testbed()
        self.addCleanup(self.bed.close)
        self.keyboard, self.mouse, self.joystick = Device(21, "keyboard"), Device(22, "mouse"), Device(23, "joystick")
        for device in (self.keyboard, self.mouse, self.joystick):
            self.bed.add(device)
        self.log = os.path.join(self.bed.root, "helper-calls")

    def test_it_hands_over_the_keyboards_and_mice_only_opening_nothing_else_and_asking_nothing_of_them(self):
        helper = Helper(self, self.bed, log=self.log)
        self.assertTrue(helper.read_until("ready"), helper.text)
        self.assertEqual(sorted(helper.handed), [self.keyboard.node, self.mouse.node], helper.text)
        for node, fd in helper.handed.items():
            self.assertTrue(same_device(fd, self.bed, node), node)
            self.assertEqual(fcntl.fcntl(fd, fcntl.F_GETFL) & (os.O_ACCMODE | os.O_NONBLOCK),
                             os.O_RDONLY | os.O_NONBLOCK, "read-only: " + node)
        # It holds no capability, and can gain none.
        for field in ("CapEff", "CapPrm", "CapBnd", "CapAmb"):
            self.assertEqual(int(status_field(helper.process.pid, field), 16), 0, field)
        self.assertEqual(status_field(helper.process.pid, "NoNewPrivs"), "1")
        helper.mine.sendall(b"stop\n")
        self.assertEqual(helper.ended()[0], 0)
        with open(self.log) as calls:
            calls = calls.read().splitlines()
        devices = [c.split()[1] for c in calls if c.startswith("open /dev/")]
        self.assertEqual(sorted(devices), [self.keyboard.node, self.mouse.node], "it opened nothing else")
        self.assertEqual([c for c in calls if c.startswith("ioctl")], [], "it asked nothing of a device: no grab")

    def test_devices_plugged_in_are_handed_over_and_those_unplugged_said(self):
        helper = Helper(self, self.bed)
        self.assertTrue(helper.read_until("ready"), helper.text)
        second = Device(24, "mouse")
        self.bed.add(second)
        self.assertTrue(helper.read_until("added " + second.node), helper.text)
        self.assertTrue(same_device(helper.handed[second.node], self.bed, second.node))
        self.bed.remove(second)
        self.assertTrue(helper.read_until("removed " + second.node), helper.text)
        joystick = Device(25, "joystick")
        self.bed.add(joystick)
        self.bed.remove(self.keyboard)
        self.assertTrue(helper.read_until("removed " + self.keyboard.node), helper.text)
        self.assertNotIn(joystick.node, helper.text, "a joystick plugged in is not handed over")

    def test_it_ends_when_the_clients_end_closes_and_takes_no_other_command(self):
        helper = Helper(self, self.bed)
        self.assertTrue(helper.read_until("ready"), helper.text)
        helper.mine.sendall(b"open /etc/shadow\nadd /dev/input/event23\n")
        self.assertIsNone(helper.process.poll())
        helper.mine.close()
        self.assertEqual(helper.ended()[0], 0)

    def test_a_caller_that_is_not_the_user_polkit_allowed_is_refused(self):
        # The pair made by another user (nobody), as a client run by them.
        nobody = 65534
        for uid, code in ((str(nobody), None), ("0", 3), (None, 2), ("1000x", 2)):
            with self.subTest(uid=uid):
                helper = Helper(self, self.bed, uid=uid, pair=pair_made_by(nobody))
                if code is None:
                    self.assertTrue(helper.read_until("ready"), helper.text)
                    self.assertEqual(len(helper.handed), 2)
                else:
                    self.assertFalse(helper.read_until("ready"))
                    got, said = helper.ended()
                    self.assertEqual(got, code, said)
                    self.assertEqual(helper.handed, {}, "nothing handed over")
        # Not a socket at all.
        result = subprocess.run([HELPER], stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=10,
                                env=self.bed.env(dict(os.environ, PKEXEC_UID="0")))
        self.assertEqual(result.returncode, 2, result.stderr)


def pair_made_by(uid):
    """A socket pair made by a process of uid (its peer credentials are
    theirs), both ends passed to this one."""
    here, there = socket.socketpair()
    with here, there:
        subprocess.run(["setpriv", "--reuid=%d" % uid, "--regid=%d" % uid, "--clear-groups", "/usr/bin/python3", "-c",
                        "import socket; a, b = socket.socketpair(); s = socket.socket(fileno=%d);"
                        " socket.send_fds(s, [b'x'], [a.fileno(), b.fileno()])" % there.fileno()],
                       pass_fds=(there.fileno(),), check=True, timeout=10)
        _, fds, _, _ = socket.recv_fds(here, 1, 2)
    return socket.socket(fileno=fds[0]), socket.socket(fileno=fds[1])


if __name__ == "__main__":
    if os.getuid() != 0:
        print("skipped: the helper opens the devices as root", file=sys.stderr)
        sys.exit(77)
    if "libumockdev-preload" not in os.environ.get("LD_PRELOAD", ""):
        os.execvp("umockdev-wrapper", ["umockdev-wrapper", sys.executable] + sys.argv)
    unittest.main()
