"""The whole client end to end: the real cv_client against cv_receiver or a
third-party peer, under an Xvfb per test, with xdotool and a scripted virtual gamepad as
the input sources."""
import json
import os
import random
import signal
import subprocess
import threading
import time
import unittest

from programs import INJECTOR, Client, Peer, XServer, run_client
from processes import eventually, free_port
from receiver import ReceiverProcess


class RunSequence(unittest.TestCase):
    def setUp(self):
        self.peers = []
        # A display of its own for every test: an X server that recorded an
        # earlier client's input has been seen to leave a later client's
        # connection unanswered when the machine is busy.
        self.display = XServer()

    def tearDown(self):
        for peer in self.peers:
            peer.close()
        self.display.close()

    def peer(self, *args):
        peer = Peer(*args)
        self.peers.append(peer)
        return peer

    def test_no_capture_option_connects_then_exits_2(self):
        result = run_client(["-a", self.peer().url, "-n", "bob"], env=self.display.env)
        self.assertEqual(result.returncode, 2)
        self.assertTrue(result.stdout.endswith(
            "info: Network init done.\nerror: Nothing to monitor!\ninfo: network stopped\n"), result.stdout)

    def test_gamepad_only_ends_soon_after_the_server_closes(self):
        peer = self.peer("--close-after-ms", "600")
        start = time.monotonic()
        result = run_client(["-a", peer.url, "-n", "bob", "-g"], env=self.display.env)
        elapsed = time.monotonic() - start
        self.assertEqual(result.returncode, 0, result.stdout)
        self.assertLess(elapsed, 0.6 + 1.5)
        self.assertEqual(result.stdout.count("info: network stopped\n"), 1)
        self.assertNotIn("error:", result.stdout)

    def test_keyboard_ends_when_the_server_closes(self):
        peer = self.peer("--close-after-ms", "600")
        result = run_client(["-a", peer.url, "-n", "bob", "-k"], env=self.display.env)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)
        self.assertEqual(result.stdout.count("info: uiohook stopped\n"), 2, result.stdout)
        self.assertEqual(result.stdout.count("info: network stopped\n"), 1)

    def test_slow_handshake_is_a_failed_connection(self):
        peer = self.peer("--mode", "slow", "--delay-ms", "400")
        result = run_client(["-a", peer.url, "-n", "bob", "-k"], env=self.display.env)
        self.assertEqual(result.returncode, 5)
        self.assertTrue(result.stdout.endswith("error: Failed to connect to server\ninfo: network stopped\n"))

    def test_refused_connection_reports_the_error_then_the_failure(self):
        result = run_client(["-a", "ws://127.0.0.1:%d/" % free_port(), "-n", "bob", "-k"], env=self.display.env)
        self.assertEqual(result.returncode, 5)
        lines = result.stdout.splitlines()
        errors = [l for l in lines if l.startswith("error:")]
        self.assertRegex(errors[0], r"^error: 0x[0-9a-f]+ socket error: Connection refused$")
        self.assertEqual(lines[-2:], ["error: Failed to connect to server", "info: network stopped"])

    def test_stop_signals_while_capturing(self):
        for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            for mode, hook_stops in ((["-k", "-m"], 2), (["-g"], 0)):
                with self.subTest(signal=sig, mode=mode):
                    client = Client(["-a", self.peer().url, "-n", "bob"] + mode, env=self.display.env)
                    ready = "uiohook started" if hook_stops else "Initializing SDL2"
                    self.assertTrue(client.wait_for(ready))
                    time.sleep(0.1)
                    client.process.send_signal(sig)
                    code, out, err = client.finish()
                    self.assertEqual(code, 0, out + err)
                    self.assertEqual(out.count("info: network stopped\n"), 1, out)
                    self.assertEqual(out.count("info: uiohook stopped\n"), hook_stops, out)

    def test_sdl_that_cannot_start_fails_a_gamepad_only_run(self):
        env = dict(self.display.env, SDL_VIDEO_DRIVER="no-such-driver")
        result = run_client(["-a", self.peer().url, "-n", "bob", "-g"], env=env)
        self.assertEqual(result.returncode, 3, result.stdout + result.stderr)
        errors = [l for l in result.stdout.splitlines() if l.startswith("error:")]
        self.assertEqual(len(errors), 2, result.stdout)
        self.assertTrue(errors[0].startswith("error: Couldn't initialize SDL: "), result.stdout)
        self.assertEqual(errors[1], "error: Gamepad hook initialization failed!")
        self.assertTrue(result.stdout.endswith("info: network stopped\n"), result.stdout)

    def test_sdl_that_cannot_start_leaves_keyboard_capture_running(self):
        env = dict(self.display.env, SDL_VIDEO_DRIVER="no-such-driver")
        client = Client(["-a", self.peer().url, "-n", "bob", "-k", "-g"], env=env)
        self.assertTrue(client.wait_for("Couldn't initialize SDL"))
        self.assertTrue(client.wait_for("uiohook started"))
        time.sleep(0.6)  # the window is the point: the run goes on (nothing says so)
        self.assertIsNone(client.process.poll())
        client.process.send_signal(signal.SIGINT)
        code, out, err = client.finish()
        self.assertEqual(code, 0, out + err)

    def test_a_hangup_ignored_at_start_stays_ignored(self):
        client = Client(["-a", self.peer().url, "-n", "bob", "-k"], prefix=("nohup",), env=self.display.env)
        self.assertTrue(client.wait_for("uiohook started"))
        client.process.send_signal(signal.SIGHUP)
        time.sleep(0.5)  # the window is the point: nothing happens, and nothing says so
        self.assertIsNone(client.process.poll(), "nohup's SIGHUP stopped the run")
        client.process.send_signal(signal.SIGINT)
        code, out, err = client.finish()
        self.assertEqual(code, 0, out + err)
        self.assertEqual(out.count("info: network stopped\n"), 1, out)

    def test_losing_the_display_ends_the_run_in_order(self):
        for mode in (["-k", "-m"], ["-k", "-m", "-g"], ["-g"]):
            with self.subTest(mode=mode):
                display = XServer()
                try:
                    client = Client(["-a", self.peer().url, "-n", "bob"] + mode, env=display.env)
                    self.assertTrue(client.wait_for("uiohook started" if "-k" in mode else "Initializing SDL2"))
                    time.sleep(0.3)  # the display goes while the run is under way, not as it starts
                finally:
                    display.process.kill()
                    display.process.wait(5)
                code, out, err = client.finish()
                self.assertEqual(code, 7, out + err)
                errors = [line for line in out.splitlines() if line.startswith("error:")]
                self.assertEqual(errors, ['error: Lost the connection to the X display "%s"' %
                                          display.env["DISPLAY"]], out)
                self.assertEqual(out.count("info: network stopped\n"), 1, out)
                self.assertNotIn("terminate called", err)

    def test_losing_the_display_at_each_step_of_the_gamepad_start_ends_the_run_in_order(self):
        # SDL opens its own display connections while it starts: the display
        # goes away before, during or after that, in either capture mode.
        for mode in (["-g"], ["-k", "-m", "-g"]):
            for delay in (0, 0.002, 0.005, 0.01, 0.02, 0.05, 0.1, 0.3):
                with self.subTest(mode=mode, delay=delay):
                    display = XServer()
                    try:
                        client = Client(["-a", self.peer().url, "-n", "bob"] + mode, env=display.env)
                        self.assertTrue(client.wait_for("Initializing SDL2"))
                        time.sleep(delay)
                    finally:
                        display.process.kill()
                        display.process.wait(5)
                    code, out, err = client.finish()
                    self.assertEqual(code, 7, out + err)
                    self.assertIn('error: Lost the connection to the X display "%s"\n' % display.env["DISPLAY"], out)
                    self.assertEqual(out.count("info: network stopped\n"), 1, out)
                    self.assertNotIn("terminate called", err)

    def test_stop_signal_at_random_moments_never_hangs(self):
        # Half of the stops land anywhere in the first 0.4 s, half around the
        # end of the 100 ms connection window, where the start-up checks are.
        rng = random.Random(1234)
        for run in range(24):
            peer_url = self.peer().url
            near_window = run % 2 == 1
            delay = rng.uniform(0.07, 0.13) if near_window else rng.uniform(0, 0.4)
            with self.subTest(run=run, delay=delay, near_window=near_window):
                client = Client(["-a", peer_url, "-n", "bob", "-k", "-m", "-g"], env=self.display.env)
                if near_window:
                    self.assertTrue(client.wait_for("Gamepad:"))  # the last line before net_start
                time.sleep(delay)
                client.process.send_signal(signal.SIGINT)
                code, out, err = client.finish(timeout=10)
                # Before main has blocked the signal, its default action ends
                # the process; that is an end too, not a hang or a crash. The
                # server is up: a stop is never a failed connection.
                self.assertIn(code, (0, -signal.SIGINT), out + err)
                self.assertNotIn("Failed to connect", out)
                self.assertLessEqual(out.count("info: network stopped\n"), 1)

    def captured(self, args, play, until, preload_pad=False):
        """A run of cv_client with args against a receiver that prints JSON:
        play(client) gives the input once the hook is up, until(events) says
        all of it came, and the run is stopped as Ctrl+C stops it. Returns
        the receiver's events."""
        receiver = ReceiverProcess(json=True)
        try:
            client = Client(["-a", receiver.url] + args, preload_pad=preload_pad, env=self.display.env)
            self.addCleanup(lambda: client.process.poll() is None and (client.process.kill(), client.finish(5)))
            self.assertTrue(client.wait_for("uiohook started"))
            play(client)
            self.assertTrue(receiver.wait_for_events(until))
            client.process.send_signal(signal.SIGINT)
            code, out, err = client.finish()
            self.assertEqual(code, 0, out + err)
        finally:
            receiver.stop()
        return receiver.events()

    def test_the_job_input_arrives_at_the_server_in_order(self):
        env_step = os.environ.setdefault("CV_TEST_PAD_STEP_MS", "150")

        def play(client):
            xdotool = ["xdotool"]
            subprocess.run(xdotool + ["type", "ab"], check=True, env=self.display.env)
            subprocess.run(xdotool + ["mousemove", "200", "150", "click", "1", "click", "5"], check=True,
                           env=self.display.env)
            # The scripted pad is unplugged after five steps.
            self.assertTrue(client.wait_for("disconnected", timeout=int(env_step) * 8 / 1000 + 5))
        events = self.captured(["-n", "e2e-pad", "-k", "-m", "-g"], play,
                               lambda events: any(e["event"] == "gamepad_removed" for e in events)
                               and any(e["event"] == "mouse_wheel" for e in events), preload_pad=True)
        self.assertTrue(all(e["client"] == "e2e-pad" for e in events))
        keys = [(e["event"], e["key"]) for e in events if e["event"] in ("key_pressed", "key_released")]
        self.assertEqual(keys, [("key_pressed", "A"), ("key_released", "A"),
                                ("key_pressed", "B"), ("key_released", "B")])
        mouse = [e["event"] for e in events if e["event"].startswith("mouse") and e["event"] != "mouse_clicked"]
        self.assertEqual([m for m in mouse if m != "mouse_moved"][:3],
                         ["mouse_pressed", "mouse_released", "mouse_wheel"])
        press = next(e for e in events if e["event"] == "mouse_pressed")
        self.assertEqual((press["button"], press["x"], press["y"]), (1, 200, 150))
        wheel = next(e for e in events if e["event"] == "mouse_wheel")
        self.assertEqual(wheel["rotation"], 1)  # button 5: one notch down
        pad = [e for e in events if e["event"].startswith("gamepad")]
        self.assertEqual(pad[0]["event"], "gamepad_added")
        self.assertEqual(pad[0]["descriptor"], "Scripted Pad - PS4 Controller")
        changes = [e["event"] for e in pad if e["event"] != "gamepad_axis" or e["value"] == 12345]
        deduped = [c for i, c in enumerate(changes) if i == 0 or c != changes[i - 1]]
        self.assertEqual(deduped, ["gamepad_added", "gamepad_button_down", "gamepad_button_up",
                                   "gamepad_axis", "gamepad_removed"])

    def test_raw_motion_sums_what_the_mouse_moved_while_a_game_holds_the_pointer(self):
        holder = subprocess.Popen([os.environ["CV_POINTER_HOLDER"]], stdout=subprocess.PIPE, text=True,
                                  env=self.display.env)
        self.addCleanup(lambda: (holder.kill(), holder.wait(5)))
        self.assertEqual(holder.stdout.readline().strip(), "holding")
        moves = [(7, -3)] * 20 + [(-15, 2)] * 10
        def play(_):
            for dx, dy in moves:
                subprocess.run(["xdotool", "mousemove_relative", "--", str(dx), str(dy)], check=True,
                               env=self.display.env)
            subprocess.run(["xdotool", "click", "1"], check=True, env=self.display.env)  # the end
        for raw in (True, False):
            with self.subTest(raw_motion=raw):
                events = self.captured(["-n", "aim", "-m"] + (["--raw-motion"] if raw else []), play,
                                       lambda events: any(e["event"] == "mouse_released" for e in events))
                motion = [e for e in events if e["event"] == "mouse_motion"]
                if not raw:
                    self.assertEqual(motion, [], "without --raw-motion, the wire as ever")
                    continue
                # The positions the hook sees jump back to the centre; the
                # mouse's own counts sum to the moves made, in order, at most
                # one record a batch.
                positions = [(e["x"], e["y"]) for e in events if e["event"] == "mouse_moved"]
                self.assertTrue(positions)
                travel = sum(dx for dx, _ in moves[:20])  # the first moves' way, were the pointer free
                self.assertLess(max(abs(x - positions[0][0]) for x, _ in positions), travel / 3, positions)
                self.assertEqual((sum(e["dx"] for e in motion), sum(e["dy"] for e in motion)),
                                 (sum(dx for dx, _ in moves), sum(dy for _, dy in moves)))
                self.assertEqual([e["time"] for e in motion], sorted(e["time"] for e in motion))
                per_batch = {}
                for e in motion:
                    per_batch[e["received_us"]] = per_batch.get(e["received_us"], 0) + 1
                self.assertEqual(max(per_batch.values()), 1, "one a batch at most")

    def test_a_stream_at_full_speed_arrives_whole_and_in_order(self):
        # As fast as the X server takes them: moves to positions that name
        # their index, with F12 presses and releases between them.
        count = 20000
        receiver = ReceiverProcess(json=True)
        lines = receiver.out.lines
        try:
            client = Client(["-a", receiver.url, "-n", "e2e-fast", "-k", "-m"], env=self.display.env)
            self.assertTrue(client.wait_for("uiohook started"))
            subprocess.run([INJECTOR, "--pattern", "mixed", "--rate", "0", "--count", str(count)], check=True,
                           env=self.display.env,
                           stderr=subprocess.DEVNULL)
            # Until the last move came: the client sends it whatever it held
            # back (a pointer's latest position is never dropped), and after
            # everything before it.
            last = '"x":%d,"y":%d' % ((count - 1) % 1024, (count - 1) // 1024)
            self.assertTrue(eventually(lambda: any(last in line for line in list(lines)[-4:]), timeout=120),
                            "the last move arrived")
            client.process.send_signal(signal.SIGINT)
            code, out, err = client.finish()
            self.assertEqual(code, 0, out + err)
        finally:
            receiver.stop()
        received = []
        for line in lines:
            event = json.loads(line)
            received.append((event["event"], event.get("x"), event.get("y")))
        expected = [("mouse_moved", i % 1024, i // 1024) if i % 2 else
                    ("key_pressed" if i % 4 == 0 else "key_released", None, None) for i in range(count)]
        self.display.log.seek(0)
        server_said = self.display.log.read()
        if "EQ overflowing" in server_said:
            # The X server's own input queue overflowed (a machine too busy for
            # the injector's pace): it discarded input before any client saw it.
            self.skipTest("the X server discarded injected input: " + server_said[-300:])
        held_back = "the server is not keeping up" in out or "a burst of input" in out
        if not held_back:
            self.assertEqual(len(received), count, "the client said: %s; the X server said: %s"
                             % (out[-1500:], server_said[-1500:]))
            self.assertEqual(received, expected)
            return
        # A receiver slowed down by a sanitizer may fall behind, or a client
        # slowed down by one may find more in one cycle than a batch carries
        # (a burst): the client then sends the latest state instead of every
        # move (the pointer first, then the keys), and says so. Moves and
        # keys each came in order, nothing is made up, and both end as they did.
        self.assertIn("the server keeps up again", out)
        for kind in ("mouse_moved", "key"):
            came = [e for e in received if (e[0] == "mouse_moved") == (kind == "mouse_moved")]
            wanted = [e for e in expected if (e[0] == "mouse_moved") == (kind == "mouse_moved")]
            position = 0
            for event in came:
                while position < len(wanted) and wanted[position] != event:
                    position += 1
                self.assertLess(position, len(wanted), "%s arrived out of order or was made up" % (event,))
                position += 1
            self.assertEqual(came[-1], wanted[-1], "%s ends as it was left" % kind)


if __name__ == "__main__":
    unittest.main()
