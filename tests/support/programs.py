"""The programs the suites run: cv_client (in the background, or to its
end), the WebSocket peer of tests/support/ws_peer.py, an Xvfb of a run's own."""
import os
import socket
import subprocess
import tempfile
import threading
import time



CLIENT = os.environ["CV_CLIENT"]
INJECTOR = os.environ["CV_INJECTOR"]
VIRTUAL_PAD = os.environ["CV_VIRTUAL_PAD"]
WS_PEER = os.environ["CV_WS_PEER"]

# A sanitizer build's runtime cannot come first when a library is preloaded.
os.environ["ASAN_OPTIONS"] = "verify_asan_link_order=0:" + os.environ.get("ASAN_OPTIONS", "")


def run_client(args, timeout=20, env=None):
    """cv_client to its end; env gives it its display."""
    client = Client(args, env=env)
    code, out, err = client.finish(timeout)
    return subprocess.CompletedProcess([CLIENT] + args, code, out, err)


class Peer:
    """tests/support/ws_peer.py in a child process; its lines are read as they come."""

    def __init__(self, *args):
        self.process = subprocess.Popen(["/usr/bin/python3", WS_PEER] + list(args),
                                        stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        self.port = int(line.split()[1])
        self.url = "ws://127.0.0.1:%d/" % self.port
        # The peer's later lines are read as they come, so that it never
        # blocks on a full pipe.
        self.lines = []
        self.reader = threading.Thread(target=lambda: self.lines.extend(self.process.stdout), daemon=True)
        self.reader.start()

    def close(self):
        self.process.kill()
        self.process.wait(5)
        self.reader.join(5)
        self.process.stdout.close()


class XServer:
    """An Xvfb of its own, for runs that must not share one. -noreset: by
    default Xvfb resets whenever its last client leaves, and a client that
    connects during the reset can be left waiting for an answer forever."""

    def __init__(self):
        read, write = os.pipe()
        # What it says is kept, to be shown if it does not start.
        self.log = tempfile.TemporaryFile(mode="w+")
        self.process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                         "-nolisten", "tcp", "-noreset"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                                        stderr=self.log)
        os.close(write)
        with os.fdopen(read) as displayfd:
            number = displayfd.readline().strip()
        if not number:
            self.process.wait(10)
            self.log.seek(0)
            raise RuntimeError("Xvfb did not start: " + self.log.read()[-2000:])
        self.env = dict(os.environ, DISPLAY=":" + number)

    def close(self):
        self.process.terminate()
        self.process.wait(5)
        self.log.close()


class SteppedPad:
    """The scripted pad of a client (preload_pad=SteppedPad()) taken a step
    at a time: attached, button 0 down, up, the stick to 12345, unplugged."""

    def __init__(self):
        self.mine, self.theirs = socket.socketpair()
        self.mine.settimeout(10)

    def step(self):
        """Takes the next step; True once the client has it (the pad opened,
        or the step's event made by the client's own update)."""
        self.mine.send(b"s")
        try:
            return self.mine.recv(1) == b"\x01"
        except socket.timeout:
            return False

    def close(self):
        self.mine.close()
        self.theirs.close()


class Client:
    """cv_client in the background, its stdout and stderr gathered line by
    line. preload_pad gives it the scripted pad (a SteppedPad: one the test
    steps); prefix runs it through another command (a private mount, say);
    program is another build of it (short_limits.py's)."""

    def __init__(self, args, preload_pad=False, prefix=(), env=None, program=None):
        self.env = dict(env or os.environ)
        kept = ()
        if preload_pad:
            self.env["LD_PRELOAD"] = VIRTUAL_PAD
        if isinstance(preload_pad, SteppedPad):
            kept = (preload_pad.theirs.fileno(),)
            self.env["CV_TEST_PAD_STEPS_FD"] = str(kept[0])
        self.command = list(prefix) + [program or CLIENT] + args
        self.started = time.monotonic()
        self.process = subprocess.Popen(self.command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        env=self.env, pass_fds=kept)
        self.lines = []
        self.errors = []
        self.reader = threading.Thread(target=self._read, args=(self.process.stdout, self.lines), daemon=True)
        self.reader.start()
        self.error_reader = threading.Thread(target=self._read, args=(self.process.stderr, self.errors),
                                             daemon=True)
        self.error_reader.start()

    @staticmethod
    def _read(stream, lines):
        for line in stream:
            lines.append(line)

    def wait_for(self, text, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if any(text in line for line in self.lines):
                return True
            if self.process.poll() is not None and not self.reader.is_alive():
                return any(text in line for line in self.lines)
            time.sleep(0.01)
        return False

    def finish(self, timeout=10):
        deadline = time.monotonic() + timeout
        while self.process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.01)
        code = self.process.wait(max(0.0, deadline - time.monotonic()))
        self.reader.join(5)
        self.error_reader.join(5)
        self.process.stdout.close()
        self.process.stderr.close()
        return code, "".join(self.lines), "".join(self.errors)
