"""The real cv_client against servers that fail: stalled, flooding, resetting,
answering the upgrade wrongly, stopped, unreachable, or behind a name server
that never answers; and against names that resolve to IPv6 first. Runs in a
network namespace of its own (tests/support/in_private_net), under Xvfb, so
that firewall rules and name servers touch nothing outside it. Every run has
an X server of its own: one that recorded an earlier client's input has been
seen to leave a later client's connection unanswered."""
import re
import signal
import subprocess
import time
import unittest

from programs import Client, Peer
import short_limits
from receiver import ReceiverProcess
from fault_runs import Fault, FaultRuns, drop_packets
from faulty_peers import (NameQueryWatch, PrivateFiles, RawPeer, SilentNameServer, answers, ends_with_fin,
                          floods_pings, floods_reserved_frames, reads, resets_after,
                          sends_a_message_too_big, sends_garbage, stalls_then_closes)


TIMED_OUT = r"^error: \S+ socket error: Connection timed out$"

FAULTS = [
    Fault("close frame", lambda: Peer("--close-after-ms", "300"), 0, r"^info: network stopped$", 5),
    Fault("close frame while output waits unread", lambda: RawPeer(stalls_then_closes(2.0), rcvbuf=4096), 0,
          r"^info: network stopped$", 6, flow=True),
    Fault("FIN", lambda: RawPeer(ends_with_fin), 0, r"^info: network stopped$", 5),
    Fault("reset", lambda: RawPeer(resets_after(0.4)), 6, r"^error: \S+ .*Connection reset by peer$", 5),
    # A client slowed down by a sanitizer may take longer to get 1 MiB of
    # answers than the server's 90 s of silence.
    Fault("ping flood", lambda: RawPeer(floods_pings, rcvbuf=4096), 6,
          r"^error: \S+ (the server sends pings faster than it reads the answers: \d+ bytes wait unsent|"
          r"the server has taken nothing for 90 s: \d+ bytes wait unsent)$", 100),
    Fault("message over the receive limit", lambda: RawPeer(sends_a_message_too_big), 6,
          r"^error: \S+ the server sent a message over 3 MB, more than is taken$", 10),
    Fault("answer that is not HTTP at all", lambda: RawPeer(sends_garbage), 5,
          r"^error: \S+ the server's answer is not HTTP$", 5),
    # TCP's keep-alive and its limit on what is unacknowledged, short in the
    # client built with short limits.
    Fault("packets dropped while idle", lambda: Peer(), 6, r"^error: \S+ socket error: Connection timed out$",
          10, capture=("-k",), fault=drop_packets, program=short_limits.CLIENT),
    Fault("answer without accept key", lambda: RawPeer(answers(accept=None)), 5,
          r"^error: \S+ the server's answer lacks Sec-WebSocket-Accept$", 5, flow=True),
    Fault("answer with a wrong accept key", lambda: RawPeer(answers(accept="wrong")), 5,
          r"^error: \S+ the server's Sec-WebSocket-Accept does not match the request's key$", 5, flow=True),
    Fault("status line that is not HTTP", lambda: RawPeer(answers(status="XXXXXXXX 101 Switching Protocols")),
          5, r"^error: \S+ the server's answer is not HTTP/1.x$", 5, flow=True),
    Fault("answer trickled past the window", lambda: RawPeer(answers(pause=0.02)), 5,
          r"^error: Failed to connect to server$", 5),
]


class FaultyServers(FaultRuns):
    def test_faults_end_the_run_as_their_table_row_says(self):
        self.run_faults(FAULTS)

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
        receiver = ReceiverProcess(host="::1", stdout="none")
        port = receiver.port
        try:
            self.assertIn("listening on ws://[::1]:%d/" % port, receiver.err.lines[0])
            files = PrivateFiles("127.0.0.1 localhost\n")
            code, out, err = self.connect_through(files, "ws://[::1]:%d/" % port)
            self.assertEqual(code, 0, out + err)
        finally:
            _, receiver_err = receiver.stop()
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
        elapsed = time.monotonic() - client.started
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
