"""Processes for the tests and benchmarks: free ports, waiting, stopping,
memory and CPU, a child's lines, a reading thread's end."""

import os
import signal
import socket
import subprocess
import threading
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def eventually(check, timeout=10, every=0.02):
    """Asks check() every so often until it gives something true, which is
    returned; after timeout seconds, what it gives then."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = check()
        if value:
            return value
        time.sleep(every)
    return check()


class Kept:
    """What a test made, each closed at close() by its method (close, or
    the one named), the last made first: keep = Kept(); keep(thing)."""

    def __init__(self):
        self.things = []

    def __call__(self, thing, how="close"):
        self.things.append((thing, how))
        return thing

    def of_kind(self, kind):
        return [thing for thing, _ in self.things if isinstance(thing, kind)]

    def close(self):
        while self.things:
            thing, how = self.things.pop()
            getattr(thing, how)()


class Lines:
    """A child's stream read on a thread of its own, a line at a time, so
    that the child never blocks on a full pipe; what came is .lines."""

    def __init__(self, stream):
        self.lines = []
        self.cond = threading.Condition()
        self.thread = threading.Thread(target=self._read, args=(stream,), daemon=True)
        self.thread.start()

    def _read(self, stream):
        for line in stream:
            with self.cond:
                self.lines.append(line)
                self.cond.notify_all()
        with self.cond:
            self.cond.notify_all()

    def has(self, text):
        """Whether a line holds text (a str; as UTF-8 in a stream of bytes)."""
        return any((text if isinstance(line, str) else text.encode()) in line for line in list(self.lines))

    def wait_for(self, text, timeout=10):
        """Until a line holds text (True), the stream ends or the time is up (False)."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while not self.has(text):
                left = deadline - time.monotonic()
                if left <= 0 or not self.thread.is_alive():
                    return self.has(text)
                self.cond.wait(min(left, 0.1))
        return True

    def text(self):
        """All that came, as one str (or bytes, from a stream of bytes)."""
        lines = list(self.lines)
        return (b"" if lines and isinstance(lines[0], bytes) else "").join(lines)

    def join(self, timeout=10):
        self.thread.join(timeout)


def stop(process, timeout=10, output=True):
    """Stops a program as Ctrl+C would and returns what it printed
    (communicate's pair; with output=False, where its pipes are read by
    others, it is waited for and nothing is returned); one that does not
    stop is killed, never left behind."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
    try:
        if output:
            return process.communicate(timeout=timeout)
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        pass
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate() if output else process.wait()
    return None


def kill(process, timeout=10):
    """A test's teardown for a program it started: ended at once if it still
    runs, and waited for, so that nothing is left behind."""
    if process.poll() is None:
        process.kill()
    process.wait(timeout)


def close_reader(connection, thread, timeout=10):
    """Ends a thread that reads connection: a shutdown wakes its recv (a
    close alone would leave it waiting until the peer closes), then it is
    joined and the socket closed."""
    try:
        connection.shutdown(socket.SHUT_RDWR)
    except OSError:
        pass  # already closed by the peer
    thread.join(timeout)
    connection.close()


def rss_kb(pid):
    """The process's resident memory in kB; 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
