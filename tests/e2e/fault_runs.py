"""What the suites of faulty and stalled servers share: a fixture that keeps
an X server per run and closes what a run made, the table row a fault is
described by, and mouse moves at 8000 a second."""
import os
import re
import signal
import subprocess
import time
import unittest
from typing import Callable, NamedTuple, Optional

from programs import INJECTOR, Client, XServer
from faulty_peers import PacketDrop, RawPeer
from processes import Kept, rss_kb

# How much the client's memory may grow while a server misbehaves: far below
# what an unbounded backlog reaches, far above the client's own needs. The
# sanitizers' shadow memory needs more room, and AddressSanitizer's
# quarantine of freed memory is kept small, or it alone would fill 256 MB.
SANITIZED = bool(os.environ.get("CV_SANITIZE"))
RSS_GROWTH_LIMIT_KB = (96 if SANITIZED else 32) * 1024
os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"


class Fault(NamedTuple):
    name: str
    server: Callable          # () -> an object with .url, .port and .close()
    code: int                 # the client's exit code
    line: str                 # a regular expression one of its output lines matches
    seconds: float            # the most the run may take
    capture: tuple = ("-k", "-m")
    flow: bool = False        # input flows while the server misbehaves
    fault: Optional[Callable] = None  # (server) -> an object with .close(), made once the client is up
    program: Optional[str] = None     # the client as another build makes it (short_limits.py)


def stop_process(peer):
    peer.process.send_signal(signal.SIGSTOP)

    class Resume:
        def close(self):
            peer.process.send_signal(signal.SIGCONT)
    return Resume()


def drop_packets(peer):
    drop = PacketDrop(peer.port)
    drop.start()
    return drop


class Injector:
    """Mouse moves at rate a second (8000 by default) into the X server, until closed."""

    def __init__(self, env, rate=8000):
        self.process = subprocess.Popen([INJECTOR, "--pattern", "mouse", "--rate", str(rate), "--count", "800000"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def close(self):
        self.process.kill()
        self.process.wait(5)


class FaultRuns(unittest.TestCase):
    """Runs of the real client against servers that misbehave."""

    def setUp(self):
        self.keep = Kept()
        self.display = self.keep(XServer())

    def tearDown(self):
        self.keep.close()

    def run_faults(self, faults, together=False):
        """Runs each fault with a fresh X server; together: all at once on one,
        for faults that take long and only wait."""
        if together:
            runs = [self.start_fault(fault) for fault in faults]
            self.watch(runs)
            for run in runs:
                with self.subTest(run.fault.name):
                    self.check_fault(run)
            return
        for fault in faults:
            with self.subTest(fault.name):
                try:
                    run = self.start_fault(fault)
                    self.watch([run])
                    self.check_fault(run)
                finally:
                    self.tearDown()
                    self.setUp()

    class Run:
        def __init__(self, fault, server, client):
            self.fault, self.server, self.client = fault, server, client
            self.rss_start = self.rss_peak = 0
            self.elapsed = None

    def start_fault(self, fault):
        display = self.display
        server = self.keep(fault.server())
        client = self.keep_client(Client(["-a", server.url, "-n", "faulty"] + list(fault.capture),
                                         env=display.env, program=fault.program))
        run = self.Run(fault, server, client)
        client.wait_for("info: cv_client configuration:")
        connected = client.wait_for("Network init done.", timeout=3)
        if connected and "-k" in fault.capture:
            self.assertTrue(client.wait_for("uiohook started"), "".join(client.lines))
        run.rss_start = run.rss_peak = rss_kb(client.process.pid)
        if fault.flow and not self.keep.of_kind(Injector):
            self.keep(Injector(display.env))
        if fault.fault and connected:
            time.sleep(0.5)  # the window is the point: input flows for a while before the fault
            self.keep(fault.fault(server))
        return run

    def watch(self, runs):
        """Waits until every run has ended or taken its most."""
        while True:
            going = [run for run in runs if run.elapsed is None]
            if not going:
                return
            for run in going:
                elapsed = time.monotonic() - run.client.started
                if run.client.process.poll() is not None or elapsed >= run.fault.seconds:
                    run.elapsed = elapsed
                else:
                    run.rss_peak = max(run.rss_peak, rss_kb(run.client.process.pid))
            time.sleep(0.05)

    def check_fault(self, run):
        fault, server, client = run.fault, run.server, run.client
        if client.process.poll() is None:
            client.process.kill()
        code, out, err = client.finish()
        lines = out.splitlines()
        self.assertEqual(code, fault.code, out + err)
        self.assertLess(run.elapsed, fault.seconds, out)
        self.assertTrue(any(re.search(fault.line, line) for line in lines), out)
        if fault.code == 0:
            self.assertNotIn("error:", out)
        elif fault.code == 6:
            self.assertEqual(len([l for l in lines if l.startswith("error:")]), 1, out)
        else:
            self.assertEqual(lines[-2:], ["error: Failed to connect to server", "info: network stopped"], out)
        if isinstance(server, RawPeer) and fault.code == 5:
            self.assertEqual(server.received, 0, "nothing is sent to a server that answered wrongly")
        if run.rss_start:
            self.assertLess(run.rss_peak - run.rss_start, RSS_GROWTH_LIMIT_KB,
                            "memory grew from %d kB" % run.rss_start)

    def keep_client(self, client):
        class Ending:
            def close(self):
                if client.process.poll() is None:
                    client.process.kill()
                    client.process.wait(5)
        self.keep(Ending())
        return client
