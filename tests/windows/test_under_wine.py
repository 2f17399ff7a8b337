"""cv_client.exe, cross-built for Windows, under wine against native peers
on 127.0.0.1: the python3-websockets peer and the Linux cv_receiver."""
import json
import os
import re
import select
import signal
import subprocess
import tempfile
import time
import unittest
import urllib.request

from programs import Peer
from receiver import ReceiverProcess
from processes import free_port

CLIENT_EXE = os.environ["CV_CLIENT_EXE"]
CLIENT_TIMER_SEAM_EXE = os.environ["CV_CLIENT_TIMER_SEAM_EXE"]
ROOT_STORE_TOOL = os.environ["CV_ROOT_STORE_TOOL"]
SEND_INPUT = os.environ["CV_SEND_INPUT"]
PAD_STREAM = os.environ["CV_PAD_STREAM"]
CLOCK_WRAP_STREAM = os.environ["CV_CLOCK_WRAP_STREAM"]
RECEIVER_EXE = os.environ["CV_RECEIVER_EXE"]
NATIVE_RECEIVER = os.environ["CV_NATIVE_RECEIVER"]
WINE_RUN = os.path.join(os.path.dirname(__file__), "wine_run")

# Without an X display wine runs console programs all the same; SDL's video
# then comes up without a window system.
# SSL_CERT_FILE is set only where a test sets it: without it the client
# trusts the prefix's ROOT store.
# SDL can make no window there, and a gamepad-only run ends at once ("Gamepad
# hook initialization failed!"): the runs that stream use SDL's offscreen
# video driver, which has no window system to need.
ENV = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SSL_CERT_FILE")}
WINDOWLESS_ENV = dict(ENV)
ENV["SDL_VIDEO_DRIVER"] = "offscreen"


# wine's report of a fault in a program, which may exit 0 all the same (a
# thread that faults as the process ends).
WINE_FAULT = re.compile(rb"Unhandled (page fault|exception)")


def assert_no_fault(stderr):
    if WINE_FAULT.search(stderr):
        raise AssertionError("the program faulted under wine:\n" + lines(stderr))


def run(exe, args, timeout=30, env=None):
    result = subprocess.run([WINE_RUN, exe] + args, capture_output=True, timeout=timeout, env=env or ENV)
    assert_no_fault(result.stderr)
    return result


def lines(data):
    return data.decode("utf-8").replace("\r\n", "\n")


def read_until(stream, text, timeout=30):
    """Reads stream (a pipe) until a line holds text; returns what was read,
    for the caller to put before what it reads later. b"" when text never came."""
    taken, deadline = b"", time.monotonic() + timeout
    while time.monotonic() < deadline:
        ready, _, _ = select.select([stream], [], [], 0.05)
        if not ready:
            continue
        chunk = os.read(stream.fileno(), 65536)
        if not chunk:
            break
        taken += chunk
        if text.encode() in taken and taken.endswith(b"\n"):
            return taken
    return taken if text.encode() in taken else b""


def start_exe(exe, args):
    return subprocess.Popen([WINE_RUN, exe] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV)


def native_receiver():
    """The Linux cv_receiver in JSON mode on a free port of 127.0.0.1."""
    return ReceiverProcess(program=NATIVE_RECEIVER, json=True)


def stopped_events(receiver):
    """Stops it; the events it printed."""
    receiver.stop()
    return receiver.events()


class UnderWine(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # One wine server for the whole run, ended by its pid afterwards.
        cls.wineserver = subprocess.Popen(["/usr/lib/wine/wineserver", "-f", "-p"], env=dict(
            ENV, WINEPREFIX=os.environ.get("WINEPREFIX", ""), WINEDEBUG="-all")) if os.environ.get(
            "WINEPREFIX") else None

    @classmethod
    def tearDownClass(cls):
        if cls.wineserver:
            cls.wineserver.terminate()
            cls.wineserver.wait(10)

    def setUp(self):
        self.peers = []

    def tearDown(self):
        for peer in self.peers:
            peer.close()

    def peer(self, *args):
        peer = Peer(*args)
        self.peers.append(peer)
        return peer

    def test_help_and_option_errors_read_as_on_linux(self):
        result = run(CLIENT_EXE, ["--help"])
        self.assertEqual(result.returncode, 0)
        out = lines(result.stdout)
        self.assertTrue(out.startswith("Usage: basic [options] [[--] args]\n"), out)
        self.assertEqual(len(out.splitlines()), 15)
        self.assertIn(b"\r\n", result.stdout, "console lines end as Windows ends them")
        result = run(CLIENT_EXE, ["-x"])
        self.assertEqual(result.returncode, 1)
        self.assertTrue(lines(result.stderr).startswith("error: unknown option `-x`\n"))
        result = run(CLIENT_EXE, ["-a"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(lines(result.stderr), "error: option `-a` requires a value\n")

    def test_a_non_ascii_name_is_utf8(self):
        result = run(CLIENT_EXE, ["-a", "ws://127.0.0.1:1/", "-n", "d\u00e9sk \u5b66", "-g"])
        self.assertIn("info:  Name:     d\u00e9sk \u5b66\n", lines(result.stdout))

    def test_refused_and_silent_servers_fail_the_connection(self):
        result = run(CLIENT_EXE, ["-a", "ws://127.0.0.1:%d/" % free_port(), "-n", "wine", "-g"])
        self.assertEqual(result.returncode, 5)
        out = lines(result.stdout)
        self.assertRegex(out, r"error: [0-9A-Fa-fx]+ socket error: Connection refused\n")
        self.assertTrue(out.endswith("error: Failed to connect to server\ninfo: network stopped\n"), out)
        result = run(CLIENT_EXE, ["-a", self.peer("--mode", "silent").url, "-n", "wine", "-g"])
        self.assertEqual(result.returncode, 5)
        self.assertTrue(lines(result.stdout).endswith("error: Failed to connect to server\ninfo: network stopped\n"))

    def test_a_failed_connection_says_where_and_why(self):
        servers = {}
        for scheme in ("ws", "wss"):
            server = ReceiverProcess(program=NATIVE_RECEIVER, scheme=scheme, stdout="none")
            self.addCleanup(server.stop)
            servers[scheme] = server.port
        nothing = free_port()
        cases = [("ws://127.0.0.1:%d/" % nothing, "nothing listens on 127.0.0.1:%d: is cv_receiver running on this "
                  "machine, with -l ws://127.0.0.1:%d/?" % (nothing, nothing)),
                 ("ws://127.0.0.1:%d/" % servers["wss"], "127.0.0.1:%d ended the connection without answering the "
                  "WebSocket upgrade: the server speaks TLS: use wss://" % servers["wss"]),
                 ("wss://127.0.0.1:%d/" % servers["ws"], "127.0.0.1:%d ended the TLS handshake: the server does not "
                  "speak TLS: use ws://" % servers["ws"])]
        for url, said in cases:
            with self.subTest(url=url):
                result = run(CLIENT_EXE, ["-a", url, "-n", "wine", "-g"])
                self.assertEqual(result.returncode, 5)
                out = lines(result.stdout)
                self.assertIn("error: %s\nerror: Failed to connect to server\ninfo: network stopped\n" % said, out)

    def test_a_refused_upgrade_fails_and_a_drop_or_a_ping_does_not(self):
        result = run(CLIENT_EXE, ["-a", self.peer("--mode", "http400").url, "-n", "wine", "-g"])
        self.assertEqual(result.returncode, 5)
        self.assertRegex(lines(result.stdout), r"error: \S+ the server refused the WebSocket upgrade with 400 .*\n")
        result = run(CLIENT_EXE, ["-a", self.peer("--drop-after-ms", "1500").url, "-n", "wine", "-g"])
        self.assertEqual(result.returncode, 0, lines(result.stdout))
        peer = self.peer("--text-and-ping", "--close-after-ms", "2500")
        result = run(CLIENT_EXE, ["-a", peer.url, "-n", "wine", "-g"])
        self.assertEqual(result.returncode, 0, lines(result.stdout))
        self.assertIn("PONG\n", peer.lines, "mongoose answered the ping")

    def test_a_server_close_ends_the_run_in_order(self):
        result = run(CLIENT_EXE, ["-a", self.peer("--close-after-ms", "1500").url, "-n", "wine", "-g"])
        out = lines(result.stdout)
        self.assertEqual(result.returncode, 0, out + lines(result.stderr))
        self.assertIn("info: Network init done.\n", out)
        self.assertNotIn("error:", out)
        self.assertTrue(out.endswith("info: network stopped\n"), out)

    def test_a_gamepad_only_run_without_a_window_ends_as_a_failed_gamepad_start(self):
        result = run(CLIENT_EXE, ["-a", self.peer().url, "-n", "wine", "-g"], env=WINDOWLESS_ENV)
        out = lines(result.stdout)
        self.assertEqual(result.returncode, 3, out + lines(result.stderr))
        errors = [l for l in out.splitlines() if l.startswith("error:")]
        self.assertTrue(errors[0].startswith("error: Couldn't create sdl2 window"), out)
        self.assertEqual(errors[1:], ["error: Gamepad hook initialization failed!"], out)
        self.assertTrue(out.endswith("info: network stopped\n"), out)

    def test_ctrl_c_stops_it_against_the_native_receiver(self):
        receiver = native_receiver()
        try:
            client = start_exe(CLIENT_EXE, ["-a", receiver.url, "-n", "wine", "-g"])
            self.assertTrue(receiver.wait("client connected", 20))
            # Stopped once its gamepad capture is under way.
            before = lines(read_until(client.stdout, "Initializing SDL2"))
            self.assertIn("Initializing SDL2", before)
            out = before + self.ctrl_c(client)
            # wine's debugger sometimes reports on the process after it has
            # ended (seen under load), so the stop lines are looked for, not
            # the last line.
            self.assertIn("info: network stopped\n", out)
        finally:
            receiver.stop()

    def test_a_run_asks_for_a_1_ms_tick_and_gives_it_back(self):
        # The client with its timer calls seen at their link seam. A -k -m
        # run makes no other; SDL asks for its own tick in a -g run.
        receiver = native_receiver()
        try:
            for capture, ready in ((["-k", "-m"], "info: uiohook started"), (["-g"], "Initializing SDL2")):
                with self.subTest(capture=capture):
                    client = start_exe(CLIENT_TIMER_SEAM_EXE, ["-a", receiver.url, "-n", "tick"] + capture)
                    before = lines(read_until(client.stdout, ready))
                    self.assertIn(ready, before)
                    out = (before + self.ctrl_c(client)).splitlines()
                    seam = [l for l in out if l.startswith("seam:")]
                    self.assertEqual(seam[:2], ["seam: SetProcessInformation throttling version 1 control 0x5 state 0",
                                                "seam: timeBeginPeriod 1"], out)
                    self.assertLess(out.index("seam: timeBeginPeriod 1"), out.index("info: Network init done."))
                    self.assertEqual(seam.count("seam: timeBeginPeriod 1"), seam.count("seam: timeEndPeriod 1"), out)
                    restored = "seam: SetProcessInformation throttling version 1 control 0 state 0"
                    self.assertEqual(seam[-1], restored, out)
                    self.assertLess(out.index("info: network stopped"), out.index(restored), "given back at the end")
                    if capture[0] == "-k":
                        self.assertEqual(len(seam), 4, out)
        finally:
            receiver.stop()

    def hook_events(self, args, play, last):
        """A run of cv_client.exe with args against the native receiver,
        send_input playing its input (play: its arguments) up to the event
        last, stopped with Ctrl+C: the receiver's events."""
        receiver = native_receiver()
        try:
            client = start_exe(CLIENT_EXE, ["-a", receiver.url] + args)
            self.addCleanup(lambda: client.poll() is None and (client.kill(), client.wait(10)))
            receiver.wait("client connected", 20)
            self.assertTrue(read_until(client.stdout, "info: uiohook started"), "the hook came up")
            self.assertEqual(subprocess.run([WINE_RUN, SEND_INPUT] + play, env=ENV).returncode, 0)
            self.assertTrue(receiver.out.wait_for('"event":"%s"' % last, 30), "the last input came")
            self.ctrl_c(client)
        finally:
            events = stopped_events(receiver)
        return events

    def test_keys_and_mouse_reach_the_server_through_the_hook(self):
        events = self.hook_events(["-n", "h\u00f3ok \u5b66", "-k", "-m"], [], "mouse_wheel")
        events = events[1:]  # after the warm-up move
        self.assertTrue(all(e["client"] == "h\u00f3ok \u5b66" for e in events), "the name's UTF-8 bytes")
        keys = [(e["event"], e["key"], e["mask"] & 0x11) for e in events if e["event"].startswith("key")]
        self.assertEqual(keys, [("key_pressed", "SHIFT_L", 1), ("key_pressed", "A", 1), ("key_released", "A", 1),
                                ("key_released", "SHIFT_L", 0), ("key_pressed", "B", 0), ("key_released", "B", 0)])
        mouse = [e for e in events if e["event"].startswith("mouse")]
        self.assertEqual([e["event"] for e in mouse],
                         ["mouse_moved", "mouse_pressed", "mouse_released", "mouse_clicked", "mouse_wheel"])
        moved, pressed = mouse[0], mouse[1]
        self.assertEqual((pressed["button"], pressed["x"], pressed["y"]), (1, moved["x"], moved["y"]))
        self.assertEqual(pressed["mask"] & 0x100, 0x100, "button 1 held while pressed")
        wheel = mouse[-1]
        self.assertEqual((wheel["rotation"], wheel["direction"], wheel["scroll"]), (1, 3, 1), "one notch down")

    def test_raw_motion_is_the_mouses_own_counts_through_raw_input(self):
        events = self.hook_events(["-n", "aim", "-m", "--raw-motion"], ["relative"], "mouse_released")
        # After the warm-up's absolute move (which wine's Raw Input gives as
        # a relative one, in its batch before or after the move), the ten
        # moves' counts, summed: the motion of a later time than the warm-up.
        warmed = next(e for e in events if e["event"] == "mouse_moved")
        motion = [e for e in events if e["event"] == "mouse_motion" and e["time"] > warmed["time"]]
        self.assertEqual((sum(e["dx"] for e in motion), sum(e["dy"] for e in motion)), (50, -30), events)

    def test_a_virtual_pad_is_decoded_in_order_by_the_native_receiver(self):
        receiver = native_receiver()
        try:
            result = run(PAD_STREAM, [receiver.url], timeout=60)
            self.assertEqual(result.returncode, 0, lines(result.stdout) + lines(result.stderr))
        finally:
            pad = stopped_events(receiver)
        self.assertTrue(pad and all(e["client"] == "wine-pad" for e in pad))
        self.assertEqual(pad[0]["event"], "gamepad_added")
        self.assertEqual(pad[0]["descriptor"], "Scripted Pad - PS4 Controller")
        changes = [e["event"] for e in pad if e["event"] != "gamepad_axis" or e["value"] == 12345]
        deduped = [c for i, c in enumerate(changes) if i == 0 or c != changes[i - 1]]
        self.assertEqual(deduped, ["gamepad_added", "gamepad_button_down", "gamepad_button_up", "gamepad_axis",
                                   "gamepad_removed"])

    def test_the_stream_goes_on_across_the_point_where_a_32_bit_clock_wraps(self):
        receiver = native_receiver()
        stream = start_exe(CLOCK_WRAP_STREAM, [receiver.url])
        try:
            # Read as it comes (its lines would fill the pipe), to the last record.
            self.assertTrue(receiver.out.wait_for('"time":999,', 60), "the last record came")
            out, err = stream.communicate(timeout=30)
            assert_no_fault(err)
            out = lines(out) + lines(err)
            self.assertEqual(stream.returncode, 0, out)
        finally:
            if stream.poll() is None:
                stream.kill()
                stream.communicate()
            events = stopped_events(receiver)
        started = int(re.search(r"the clock starts at (\d+) ms", out).group(1))
        ended = int(re.search(r"the clock ends at (\d+) ms", out).group(1))
        self.assertLess(started, 1 << 32)
        self.assertGreater(ended, 1 << 32, "the run crossed 2^32 ms")
        self.assertGreaterEqual(int(re.search(r"closest batches (\d+) us", out).group(1)), 5000)
        self.assertEqual([e["time"] for e in events if e["event"].startswith("key")], list(range(1000)),
                         "every record, in order")
        self.assertNotIn("keep up", out)

    def ctrl_c(self, client):
        """Stops a program under wine as Ctrl+C would; returns its output."""
        client.send_signal(signal.SIGINT)  # wine turns it into a console Ctrl+C
        out, err = client.communicate(timeout=20)
        assert_no_fault(err)
        self.assertEqual(client.returncode, 0, lines(out) + lines(err))
        return lines(out)

    def test_cv_receiver_exe_serves_the_overlay_page_as_the_native_one_does(self):
        native = native_receiver()
        port = free_port()
        exe = start_exe(RECEIVER_EXE, ["-l", "ws://127.0.0.1:%d/" % port])
        try:
            self.assertIn("listening", lines(read_until(exe.stderr, "listening")))
            for path in ("/", "/overlay.css", "/overlay.js"):
                with self.subTest(path=path):
                    with urllib.request.urlopen("http://127.0.0.1:%d%s" % (port, path), timeout=20) as answer:
                        served = answer.read()
                    with urllib.request.urlopen(native.url.replace("ws://", "http://").rstrip("/") + path,
                                                timeout=20) as answer:
                        self.assertEqual(served, answer.read())
        finally:
            native.stop()
            self.ctrl_c(exe)

    def test_cv_receiver_exe_lists_the_skins_of_its_folder(self):
        base = tempfile.mkdtemp(prefix="cv_wine_skins_")
        self.addCleanup(subprocess.run, ["rm", "-rf", base])
        for name, file in (("flat", "skin.json"), ("mine", "skin.json"), ("empty", "readme.txt")):
            os.makedirs(os.path.join(base, "skins", name))
            with open(os.path.join(base, "skins", name, file), "w") as f:
                f.write('{"pads": {}}')
        folder = lines(run("winepath.exe", ["-w", base]).stdout).strip()
        port = free_port()
        exe = start_exe(RECEIVER_EXE, ["-l", "ws://127.0.0.1:%d/" % port, "--overlay-dir", folder])
        try:
            self.assertIn("listening", lines(read_until(exe.stderr, "listening")))
            page = "http://127.0.0.1:%d/" % port
            with urllib.request.urlopen(page + "skins/", timeout=20) as answer:
                self.assertEqual(json.loads(answer.read()), ["flat", "mine"])
            with urllib.request.urlopen(page + "skins/mine/skin.json", timeout=20) as answer:
                self.assertEqual(answer.read(), b'{"pads": {}}')
        finally:
            self.ctrl_c(exe)

    def test_cv_receiver_exe_serves_wss_with_a_certificate_of_its_own(self):
        port = free_port()
        exe = start_exe(RECEIVER_EXE, ["-l", "wss://127.0.0.1:%d/" % port])
        try:
            said = lines(read_until(exe.stderr, "listening"))
            found = re.search(r"SSL_CERT_FILE=(\S+)", said)
            self.assertTrue(found, said)
            self.assertRegex(said, r"SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}")
            pem = lines(run("winepath.exe", ["-u", found.group(1)]).stdout).strip()
            self.assertTrue(os.path.isfile(pem), pem)
            client = os.path.join(os.path.dirname(NATIVE_RECEIVER), "cv_client")
            url = "wss://127.0.0.1:%d/" % port
            refused = subprocess.run([client, "-a", url, "-n", "wine-tls", "-g"], capture_output=True, text=True,
                                     timeout=20, env=dict(ENV, SDL_VIDEO_DRIVER="offscreen"))
            self.assertEqual(refused.returncode, 5, refused.stdout)
            self.assertIn("the server's certificate is not trusted", refused.stdout)
            trusting = subprocess.Popen([client, "-a", url, "-n", "wine-tls", "-g"], stdout=subprocess.PIPE,
                                        text=True, env=dict(ENV, SDL_VIDEO_DRIVER="offscreen", SSL_CERT_FILE=pem))
            self.assertIn("client connected from", lines(read_until(exe.stderr, "client connected from")))
            trusting.send_signal(signal.SIGINT)
            self.assertEqual(trusting.wait(20), 0, trusting.stdout.read())
            trusting.stdout.close()
        finally:
            self.ctrl_c(exe)

    def test_cv_receiver_exe_shows_its_version(self):
        result = run(RECEIVER_EXE, ["--help"])
        self.assertEqual(result.returncode, 0)
        self.assertRegex(lines(result.stdout), r"\ncv_receiver \d+\.\d+\.\d+, of cv-client\n")


class TlsUnderWine(unittest.TestCase):
    """wss:// with certificates made for the test by a CA of its own."""

    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="cv_wine_tls_")
        script = ("set -e; cd %s; for ca in ca other; do openssl req -x509 -newkey rsa:2048 -nodes -keyout $ca.key"
                  " -out $ca.pem -days 2 -subj /CN=cv-test-$ca-%d >/dev/null 2>&1; done;"
                  " openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr -subj /CN=localhost"
                  " >/dev/null 2>&1; printf 'subjectAltName=DNS:localhost\\n' > ext;"
                  " openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out server.pem"
                  " -days 2 -extfile ext >/dev/null 2>&1; : > empty.pem") % (cls.dir, os.getpid())
        subprocess.run(script, shell=True, check=True)

    def connect(self, host, ca=None):
        peer = Peer("--tls-cert", os.path.join(self.dir, "server.pem"), "--tls-key",
                    os.path.join(self.dir, "server.key"), "--close-after-ms", "1500")
        try:
            env = dict(ENV)
            if ca:
                env["SSL_CERT_FILE"] = os.path.join(self.dir, ca)
            result = run(CLIENT_EXE, ["-a", "wss://%s:%d/" % (host, peer.port), "-n", "tls", "-g"], env=env)
        finally:
            peer.close()
        return result.returncode, lines(result.stdout)

    def test_a_ca_named_by_ssl_cert_file_is_trusted(self):
        code, out = self.connect("localhost", "ca.pem")
        self.assertEqual(code, 0, out)
        self.assertIn("info: Network init done.\n", out)

    def test_a_ca_in_the_root_store_is_trusted(self):
        ca = os.path.join(self.dir, "ca.pem")
        self.assertEqual(subprocess.run([WINE_RUN, ROOT_STORE_TOOL, "add", ca], env=ENV).returncode, 0)
        try:
            code, out = self.connect("localhost")
        finally:
            subprocess.run([WINE_RUN, ROOT_STORE_TOOL, "remove", ca], env=ENV)
        self.assertEqual(code, 0, out)
        self.assertIn("info: Network init done.\n", out)

    def test_untrusted_wrong_name_and_empty_trust_list_are_refused(self):
        for host, ca, line in (("localhost", "other.pem", r"error: \S+ the TLS handshake failed: the server's "
                                                          r"certificate is not trusted \(.+\)\n"),
                               ("127.0.0.1", "ca.pem", r"error: \S+ the TLS handshake failed: the server's "
                                                       r"certificate is for another name\n"),
                               ("localhost", "empty.pem", r"error: Cannot read the trusted certificates in ")):
            with self.subTest(host=host, ca=ca):
                code, out = self.connect(host, ca)
                self.assertEqual(code, 5, out)
                self.assertRegex(out, line)
                self.assertNotIn("Network init done.", out)


if __name__ == "__main__":
    unittest.main()
