"""The real cv_client against servers that fail: stalled, flooding, resetting,
answering the upgrade wrongly, stopped, unreachable, or behind a name server
that never answers; and against names that resolve to IPv6 first. Runs in a
network namespace of its own (tests/support/in_private_net), under Xvfb, so
that firewall rules and name servers touch nothing outside it. Every run has
an X server of its own: one that recorded an earlier client's input has been
seen to leave a later client's connection unanswered."""
import os
import re
import signal
import subprocess
import time
import unittest
from typing import Callable, NamedTuple, Optional

from common import INJECTOR, RECEIVER, Client, Peer, XServer, free_port
from faulty_peers import (NameQueryWatch, PacketDrop, PrivateFiles, RawPeer, SilentNameServer, answers, ends_with_fin,
                          floods_pings, floods_reserved_frames, reads, reads_slowly, resets_after,
                          sends_a_message_too_big, sends_garbage, stalls)

# How much the client's memory may grow while a server misbehaves: far below
# what an unbounded backlog reaches, far above the client's own needs. The
# sanitizers' shadow memory needs more room, and AddressSanitizer's
# quarantine of freed memory is kept small, or it alone would fill 256 MB.
SANITIZED = bool(os.environ.get("CV_SANITIZE"))
RSS_GROWTH_LIMIT_KB = (96 if SANITIZED else 32) * 1024
os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"


def rss_kb(pid):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class Fault(NamedTuple):
    name: str
    server: Callable          # () -> an object with .url, .port and .close()
    code: int                 # the client's exit code
    line: str                 # a regular expression one of its output lines matches
    seconds: float            # the most the run may take
    capture: tuple = ("-k", "-m")
    flow: bool = False        # input flows while the server misbehaves
    fault: Optional[Callable] = None  # (server) -> an object with .close(), made once the client is up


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


STOPPED_READING = r"^error: \S+ the server stopped reading: \d+ bytes have waited unsent for \d+ ms$"

FAULTS = [
    Fault("close frame", lambda: Peer("--close-after-ms", "300"), 0, r"^info: network stopped$", 5),
    Fault("FIN", lambda: RawPeer(ends_with_fin), 0, r"^info: network stopped$", 5),
    Fault("reset", lambda: RawPeer(resets_after(0.4)), 6, r"^error: \S+ .*Connection reset by peer$", 5),
    Fault("stalled reader", lambda: RawPeer(stalls, rcvbuf=4096), 6, STOPPED_READING, 20, flow=True),
    Fault("slow reader", lambda: RawPeer(reads_slowly, rcvbuf=4096), 6, STOPPED_READING, 20, flow=True),
    Fault("ping flood", lambda: RawPeer(floods_pings, rcvbuf=4096), 6, STOPPED_READING, 20),
    Fault("message over the receive limit", lambda: RawPeer(sends_a_message_too_big), 6,
          r"^error: \S+ the server sent a message over 3 MB, more than is taken$", 10),
    Fault("answer that is not HTTP at all", lambda: RawPeer(sends_garbage), 5,
          r"^error: \S+ the server's answer is not HTTP$", 5),
    Fault("stopped server process", lambda: Peer(), 6,
          r"^error: \S+ (the server stopped reading|socket error: Connection timed out)", 20, flow=True,
          fault=stop_process),
    Fault("packets dropped while input flows", lambda: Peer(), 6,
          r"^error: \S+ (the server stopped reading|socket error: Connection timed out)", 20, flow=True,
          fault=drop_packets),
    Fault("packets dropped while idle", lambda: Peer(), 6, r"^error: \S+ socket error: Connection timed out$",
          20, capture=("-k",), fault=drop_packets),
    Fault("answer without accept key", lambda: RawPeer(answers(accept=None)), 5,
          r"^error: \S+ the server's answer lacks Sec-WebSocket-Accept$", 5, flow=True),
    Fault("answer with a wrong accept key", lambda: RawPeer(answers(accept="wrong")), 5,
          r"^error: \S+ the server's Sec-WebSocket-Accept does not match the request's key$", 5, flow=True),
    Fault("status line that is not HTTP", lambda: RawPeer(answers(status="XXXXXXXX 101 Switching Protocols")),
          5, r"^error: \S+ the server's answer is not HTTP/1.x$", 5, flow=True),
    Fault("answer trickled past the window", lambda: RawPeer(answers(pause=0.02)), 5,
          r"^error: Failed to connect to server$", 5),
]


class Injector:
    """Mouse moves at 8000 a second into the X server, until closed."""

    def __init__(self, env):
        self.process = subprocess.Popen([INJECTOR, "--pattern", "mouse", "--rate", "8000", "--count", "800000"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)

    def close(self):
        self.process.kill()
        self.process.wait(5)


class FaultyServers(unittest.TestCase):
    def setUp(self):
        self.closing = []
        self.display = self.keep(XServer())

    def tearDown(self):
        for thing in reversed(self.closing):
            thing.close()

    def keep(self, thing):
        self.closing.append(thing)
        return thing

    def test_faults_end_the_run_as_their_table_row_says(self):
        for fault in FAULTS:
            with self.subTest(fault.name):
                try:
                    self.run_fault(fault)
                finally:
                    self.tearDown()
                    self.setUp()

    def run_fault(self, fault):
        display = self.display
        server = self.keep(fault.server())
        client = self.keep_client(Client(["-a", server.url, "-n", "faulty"] + list(fault.capture),
                                         env=display.env))
        client.wait_for("info: cv_client configuration:")
        started = client.launched  # the run that got going, should it have been started again
        connected = client.wait_for("Network init done.", timeout=3)
        if connected and "-k" in fault.capture:
            self.assertTrue(client.wait_for("uiohook started"), "".join(client.lines))
        rss_start = rss_kb(client.process.pid)
        if fault.flow:
            self.keep(Injector(display.env))
        if fault.fault and connected:
            time.sleep(0.5)
            self.keep(fault.fault(server))
        rss_peak = rss_start
        while client.process.poll() is None and time.monotonic() - started < fault.seconds:
            rss_peak = max(rss_peak, rss_kb(client.process.pid))
            time.sleep(0.05)
        elapsed = time.monotonic() - started
        if client.process.poll() is None:
            client.process.kill()
        code, out, err = client.finish()
        lines = out.splitlines()
        self.assertEqual(code, fault.code, out + err)
        self.assertLess(elapsed, fault.seconds, out)
        self.assertTrue(any(re.search(fault.line, line) for line in lines), out)
        if fault.code == 0:
            self.assertNotIn("error:", out)
        elif fault.code == 6:
            self.assertEqual(len([l for l in lines if l.startswith("error:")]), 1, out)
        else:
            self.assertEqual(lines[-2:], ["error: Failed to connect to server", "info: network stopped"], out)
        if isinstance(server, RawPeer) and fault.code == 5:
            self.assertEqual(server.received, 0, "nothing is sent to a server that answered wrongly")
        if rss_start:
            self.assertLess(rss_peak - rss_start, RSS_GROWTH_LIMIT_KB, "memory grew from %d kB" % rss_start)

    def keep_client(self, client):
        class Ending:
            def close(self):
                if client.process.poll() is None:
                    client.process.kill()
                    client.process.wait(5)
        self.keep(Ending())
        return client

    def test_a_flood_of_one_fault_prints_it_once(self):
        server = self.keep(RawPeer(floods_reserved_frames))
        client = self.keep_client(Client(["-a", server.url, "-n", "flood", "-k"], env=self.display.env))
        code, out, err = client.finish()
        lines = out.splitlines()
        self.assertEqual(code, 6, out + err)
        self.assertLess(len(lines), 20, out)
        self.assertEqual([l for l in lines if l.startswith("error:")],
                         [l for l in lines if re.match(r"^error: \S+ the server sent a WebSocket frame of an unknown "
                                                       r"kind \(opcode 4\)$", l)], out)
        self.assertEqual(len([l for l in lines if l.startswith("error:")]), 1, out)
        self.assertTrue(any(re.match(r"^info: mongoose's last message came \d+ more times$", l) for l in lines), out)

    def test_a_failure_inside_the_first_100_ms_is_no_successful_start(self):
        server = self.keep(RawPeer(resets_after(0.02)))
        client = self.keep_client(Client(["-a", server.url, "-n", "early", "-k"], env=self.display.env))
        code, out, err = client.finish()
        self.assertEqual(code, 6, out + err)
        self.assertNotIn("Network init done.", out)
        self.assertRegex(out, r"error: \S+ .*Connection reset by peer\n")
        self.assertTrue(out.endswith("info: network stopped\n"), out)

    # --- names that resolve to IPv6 first, and the upgrade request -------------

    def connect_through(self, files, url, expect="Network init done."):
        client = self.keep_client(Client(["-a", url, "-n", "dual", "-g"], prefix=files.prefix,
                                         env=self.display.env))
        self.assertTrue(client.wait_for(expect, timeout=5), "".join(client.lines + client.errors))
        client.process.send_signal(signal.SIGINT)
        return client.finish()

    def test_localhost_of_a_stock_hosts_file_reaches_a_server_on_ipv4(self):
        files = PrivateFiles("127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n")
        peer = self.keep(RawPeer(reads))
        code, out, err = self.connect_through(files, "ws://localhost:%d/cv?room=1#local" % peer.port)
        self.assertEqual(code, 0, out + err)
        self.assertIn("info: [::1]:%d socket error: Connection refused; trying the next address\n" % peer.port,
                      out)
        request = peer.request.split("\r\n")
        self.assertEqual(request[0], "GET /cv?room=1 HTTP/1.1", "the path and query, never the fragment")
        self.assertIn("Host: localhost:%d" % peer.port, request)

    def test_a_name_whose_ipv4_address_comes_first_reaches_a_server_on_ipv6(self):
        files = PrivateFiles("127.0.0.1\tcv-dual\n::1\tcv-dual\n")
        peer = self.keep(RawPeer(reads, host="::1"))
        code, out, err = self.connect_through(files, "ws://cv-dual:%d/" % peer.port)
        self.assertEqual(code, 0, out + err)
        self.assertIn("Host: cv-dual:%d" % peer.port, peer.request.split("\r\n"))

    def test_an_ipv6_literal_reaches_cv_receiver_listening_on_ipv6(self):
        port = free_port()
        receiver = subprocess.Popen([RECEIVER, "-l", "ws://[::1]:%d/" % port], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        try:
            self.assertIn("listening on ws://[::1]:%d/" % port, receiver.stderr.readline())
            files = PrivateFiles("127.0.0.1 localhost\n")
            code, out, err = self.connect_through(files, "ws://[::1]:%d/" % port)
            self.assertEqual(code, 0, out + err)
        finally:
            receiver.send_signal(signal.SIGINT)
            _, receiver_err = receiver.communicate(timeout=5)
        # mongoose writes the address out in full
        self.assertRegex(receiver_err, r"client connected from \[(::1|0:0:0:0:0:0:0:1)\]:\d+")

    def test_ipv6_zones_are_refused_and_no_name_query_leaves(self):
        # mongoose would misread these addresses, and one with a zone over
        # 255 it would send to a public name server as a name.
        watch = self.keep(NameQueryWatch())
        for zone in ("300", "3"):
            with self.subTest(zone=zone):
                client = self.keep_client(Client(["-a", "ws://[fe80::1%%25%s]:16899/" % zone, "-n", "zone", "-k"],
                                                 env=self.display.env))
                code, out, err = client.finish()
                self.assertEqual(code, 5, out + err)
                self.assertIn("info: [fe80::1%%25%s] is an IPv6 address with a zone, which is not supported; "
                              "skipped\n" % zone, out)
                self.assertIn('error: Cannot connect to "fe80::1%%25%s": its only addresses are IPv6 ones with a '
                              "zone, which are not supported\n" % zone, out)
        self.assertEqual(watch.queries(), 0, "a name query left for another server")

    # --- a name server that never answers ----------------------------------------

    def test_a_silent_name_server_fails_the_run_at_once_and_in_order(self):
        server = self.keep(SilentNameServer())
        files = PrivateFiles("127.0.0.1 localhost\n")
        client = self.keep_client(Client(["-a", "ws://cv-test.invalid:16899/", "-n", "dns", "-k"],
                                         prefix=files.prefix, env=self.display.env))
        code, out, err = client.finish(timeout=15)
        elapsed = time.monotonic() - client.launched
        self.assertEqual(code, 5, out + err)
        self.assertLess(elapsed, 3.0)  # the resolver alone would take 10 s
        self.assertGreater(server.queries, 0, "the lookup went to the private name server")
        errors = [l for l in out.splitlines() if l.startswith("error:")]
        self.assertEqual(errors, ['error: Cannot resolve host "cv-test.invalid": no answer within 75 ms',
                                  "error: Failed to connect to server"])

    def test_a_stop_during_a_hanging_lookup_acts_at_once(self):
        self.keep(SilentNameServer())
        files = PrivateFiles("127.0.0.1 localhost\n")
        client = self.keep_client(Client(["-a", "ws://cv-test.invalid:16899/", "-n", "dns", "-k"],
                                         prefix=files.prefix, env=self.display.env))
        self.assertTrue(client.wait_for("Gamepad:"))  # the last configuration line; the lookup is on
        client.process.send_signal(signal.SIGINT)
        stopped = time.monotonic()
        code, out, err = client.finish(timeout=10)
        self.assertEqual(code, 0, out + err)
        self.assertLess(time.monotonic() - stopped, 3.0)  # the resolver alone would take 10 s
        self.assertTrue(out.endswith("info: network stopped\n"), out)


if __name__ == "__main__":
    unittest.main()
