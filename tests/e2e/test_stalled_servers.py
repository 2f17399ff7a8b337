"""The real cv_client against servers that stall: that catch up after 2, 5
or 20 s, or never read again, or vanish while input flows. A stall does not
end the run; a time in which the server takes nothing does (90 s, a few
seconds in the client built with short limits, which these runs use), and a
server that reads slowly but steadily keeps it. Runs in a network
namespace of its own, like the faulty servers' suite, beside it."""
import signal
import subprocess
import threading
import time
import unittest

from programs import Client, Peer, SteppedPad
import short_limits
from fault_runs import RSS_GROWTH_LIMIT_KB, Fault, FaultRuns, Injector, drop_packets, rss_kb, stop_process
from faulty_peers import RawPeer, sends_a_big_ping, stalls, stalls_for
from wire import GAMEPAD_ADDED, GAMEPAD_AXIS, GAMEPAD_REMOVED

SILENCE_S = short_limits.seconds("server_silence_ms")
TOOK_NOTHING = r"^error: \S+ the server has taken nothing for %d s: \d+ bytes wait unsent$" % SILENCE_S
GIVEN_UP = dict(program=short_limits.CLIENT, flow=True)

SLOW_FAULTS = [
    Fault("reader that never reads again", lambda: RawPeer(stalls, rcvbuf=4096), 6, TOOK_NOTHING,
          SILENCE_S + 10, **GIVEN_UP),
    # A peer that acknowledges nothing looks like one that reads nothing.
    Fault("stopped server process", lambda: Peer(), 6, TOOK_NOTHING, SILENCE_S + 10, fault=stop_process,
          **GIVEN_UP),
    Fault("packets dropped while input flows", lambda: Peer(), 6, TOOK_NOTHING, SILENCE_S + 10,
          fault=drop_packets, **GIVEN_UP),
]


class SilentServers(FaultRuns):
    """Run by CTest apart from the others."""

    def test_servers_that_take_nothing_for_the_limit_end_the_run(self):
        self.run_faults(SLOW_FAULTS, together=True)


class StalledServers(FaultRuns):
    # --- a server that stalls, then catches up ----------------------------------

    # What cv_client sends at 8000 mouse moves a second, about 214 kB/s, read
    # 1.2 times as fast once the stall is over.
    CATCH_UP_RATE = 1.2 * 214000

    def stalled_run(self, seconds, pad=None, program=None):
        """A -k -m run against a peer that stalls for seconds, 1 s after the
        upgrade, while 8000 moves a second flow, with key A pressed before the
        stall and released in it, key B and button 3 pressed in it, button 1
        clicked in it (X's button 3 is the hook's 2, the right one). With pad
        (a SteppedPad), -g too, and the stall lasts while the pad is attached,
        pressed, let go and moved; it is unplugged after the catch-up.
        program: another build of the client. Returns the peer, the client's
        output and its memory growth."""
        env = self.display.env
        resume = threading.Event() if pad else None
        server = self.keep(RawPeer(stalls_for(1.0, seconds, self.CATCH_UP_RATE, resume), rcvbuf=4096))
        capture = ["-k", "-m"] + (["-g"] if pad else [])
        client = self.keep_client(Client(["-a", server.url, "-n", "stall"] + capture, env=env,
                                         preload_pad=pad or False, program=program))
        self.assertTrue(client.wait_for("uiohook started", timeout=5), "".join(client.lines))
        rss_start = rss_kb(client.process.pid)
        injector = self.keep(Injector(env))
        xdotool = lambda *args: subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10)
        xdotool("keydown", "a")
        self.assertTrue(client.wait_for("the server is not keeping up", timeout=5), "".join(client.lines))
        xdotool("keyup", "a", "keydown", "b", "click", "1", "mousedown", "3")
        if pad:
            for step in ("attached", "pressed", "let go", "moved"):
                self.assertTrue(pad.step(), "the pad %s, in the stall\n" % step + "".join(client.lines))
            resume.set()
        # Memory watched through the stall until the client has caught up.
        caught_up = lambda: any("the server keeps up again" in line for line in client.lines)
        rss_peak = rss_start
        while not caught_up() and client.process.poll() is None and time.monotonic() < server.resumed_at + 10:
            rss_peak = max(rss_peak, rss_kb(client.process.pid))
            time.sleep(0.05)
        self.assertTrue(caught_up(), "".join(client.lines))
        if pad:
            self.assertTrue(pad.step(), "the pad unplugged")
        injector.close()
        time.sleep(0.5)  # the window is the point: the run goes on after the stall (nothing says so)
        self.assertIsNone(client.process.poll(), "the run survives the stall")
        client.process.send_signal(signal.SIGINT)
        code, out, err = client.finish()  # B and the button stay down: the display goes with the run
        self.assertEqual(code, 0, out + err)
        self.assertNotIn("error:", out)
        return server, out, rss_peak - rss_start

    def test_a_host_that_stalls_and_catches_up_keeps_the_run_and_the_state(self):
        # Stalls longer than TCP's own limit on what it has not delivered
        # (which the client raises once a server falls behind), all short of
        # the server's silence: the client built with short limits, for
        # stalls of seconds.
        silence = short_limits.seconds("server_silence_ms")
        for seconds in (2, silence / 2, silence - 2):
            with self.subTest(stall=seconds):
                try:
                    server, out, growth = self.stalled_run(seconds, program=short_limits.CLIENT)
                finally:
                    self.tearDown()
                    self.setUp()
                self.assertLess(growth, RSS_GROWTH_LIMIT_KB, "memory grew")
                self.assertRegex(out, r"\ninfo: the server keeps up again: after \d+ ms, \d+ records held back "
                                      r"were sent as \d+ bytes of their latest state\n")
                keys, buttons, _ = server.decoded.state()
                self.assertEqual((keys, buttons), ({0x31}, {2}), "B and the right button held, A released")
                # Key B was pressed only while input was held back: it came in
                # the batch of the latest state. Nothing after it is older than
                # the stall; what came before had left before the stall.
                entries = server.decoded.entries()
                caught_up = next(i for i, (_, e) in enumerate(entries) if e[:3] == ("input", 4, 0x31))
                offset = min(when * 1000 - e[5] for when, e in entries[:50] if e[0] == "input")
                ages = [when * 1000 - e[5] - offset for when, e in entries[caught_up:]
                        if e[0] == "input" and e[1] in (11, 13)]
                self.assertTrue(ages)
                self.assertLess(max(ages[1:] or [0]), 1000, "ms: a move older than the stall came after the catch-up")

    # --- servers that read slowly, but steadily ----------------------------------

    # (bytes read a second, the server's receive buffer: None for the system's).
    # Each far slower than the stream, each taking something within the short
    # builds' silence: a reader's window opens once it has read half its
    # buffer, every 1 to 4 s here (at 1 KiB/s, every 16 to 64 s, which the
    # shipped limit of 90 s keeps in the same way).
    SLOW_READERS = [(4096, 16384), (8192, 16384), (16384, 16384), (16384, None), (32768, None), (65536, None)]
    # Two silences and more: a reader cut for taking too little would be cut.
    SLOW_SECONDS = 2 * SILENCE_S + 1

    def test_servers_that_read_slowly_but_steadily_keep_the_run(self):
        # One display and one stream of 4096 moves a second for all of them:
        # every client captures the same input.
        runs = []
        for rate, rcvbuf in self.SLOW_READERS:
            server = self.keep(RawPeer(stalls_for(0, 0, rate), rcvbuf=rcvbuf))
            client = self.keep_client(Client(["-a", server.url, "-n", "slow", "-k", "-m"], env=self.display.env,
                                             program=short_limits.CLIENT))
            runs.append(("%d B/s, %s buffer" % (rate, rcvbuf or "default"), server, client))
        for name, _, client in runs:
            self.assertTrue(client.wait_for("uiohook started", timeout=10), name + "\n" + "".join(client.lines))
        self.keep(Injector(self.display.env, rate=4096))
        # What is looked at here is that nothing happens: no run ends.
        ends = time.monotonic() + self.SLOW_SECONDS
        while time.monotonic() < ends:
            for name, _, client in runs:
                self.assertIsNone(client.process.poll(), name + ": the run ended\n" + "".join(client.lines))
            time.sleep(0.1)
        for name, server, client in runs:
            with self.subTest(name):
                client.process.send_signal(signal.SIGINT)
                code, out, err = client.finish()
                self.assertEqual(code, 0, out + err)
                self.assertNotIn("error:", out)
                self.assertIn("info: the server is not keeping up", out)
                # Records arrive in the order they were made, through every
                # hold and catch-up.
                times = [e[5] for _, e in server.decoded.entries() if e[0] == "input"]
                self.assertGreater(len(times), 10, out)
                self.assertEqual(times, sorted(times), "records out of order")

    def test_a_pad_moved_during_a_stall_arrives_at_its_last_value(self):
        # The scripted pad added, its button 0 down and up, its stick to
        # 12345, all while the peer stalls; unplugged after.
        pad = SteppedPad()
        self.addCleanup(pad.close)
        server, out, _ = self.stalled_run(None, pad=pad)
        pad = [e for _, e in server.decoded.entries() if e[0] == "pad"]
        kinds = [e[1] for e in pad if e[1] != GAMEPAD_AXIS or e[4] == 12345]
        kinds = [k for i, k in enumerate(kinds) if i == 0 or k != kinds[i - 1]]  # SDL may repeat a value
        self.assertEqual(kinds, [GAMEPAD_ADDED, GAMEPAD_AXIS, GAMEPAD_REMOVED], pad)

    def test_a_600_kb_ping_is_answered_and_the_run_goes_on(self):
        server = self.keep(RawPeer(sends_a_big_ping))
        client = self.keep_client(Client(["-a", server.url, "-n", "ping", "-k"], env=self.display.env))
        self.assertTrue(client.wait_for("uiohook started"))
        time.sleep(1.0)  # the window is the point: the ping is answered and the run goes on, silently
        self.assertIsNone(client.process.poll())
        client.process.send_signal(signal.SIGINT)
        code, out, err = client.finish()
        self.assertEqual(code, 0, out + err)
        self.assertNotIn("error:", out)
        self.assertGreater(server.received, 600 * 1000, "the pong was read")


if __name__ == "__main__":
    unittest.main()
