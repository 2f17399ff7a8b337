"""cv_receiver as another sender sees it: text messages are shown as they
came, and a client's traffic is summed up when it leaves."""
import asyncio
import ctypes
import ipaddress
import json
import math
import os
import re
import shutil
import signal
import socket
import ssl
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request

import websockets

import processes
import short_limits
from receiver import RECEIVER, ReceiverProcess, http_get
from processes import close_reader, cpu_seconds, eventually, free_port, rss_kb
from wire import (GAMEPAD_ADDED, GAMEPAD_AXIS, KEY_PRESSED, KEY_RELEASED, KEYS, MOUSE_MOVED, batch, input_entry,
                  masked_frame_header, pad_entry, read_frame)

# AddressSanitizer's quarantine of freed memory would alone hold 256 MB of
# what the receiver let go; kept small, the receiver's memory shows.
os.environ["ASAN_OPTIONS"] = os.environ.get("ASAN_OPTIONS", "") + ":quarantine_size_mb=16"


def key_press_batch(name, code):
    return batch(name, input_entry(KEY_PRESSED, code, time=1234))


def start_receiver(*options, limit_files=None, printed=True, program=None):
    """On a free port of 127.0.0.1: (the receiver, its port); its output as bytes, or none of its
    events (printed=False: a flood's lines would fill the pipe and hold the receiver up); program:
    another build of it (short_limits.py's)."""
    receiver = ReceiverProcess(*options, limit_files=limit_files, binary=True, stdout="lines" if printed else "none",
                               program=program)
    return receiver, receiver.port


def stop_receiver(receiver):
    out, err = receiver.stop()
    return out, err.decode()


def upgrade(connection, port, target="/"):
    connection.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n"
                        % (target, port)).encode())
    answer = b""
    while b"\r\n\r\n" not in answer:
        answer += connection.recv(1)
    assert b" 101 " in answer, answer


def drain(connection):
    """Reads until the peer closes; returns the last read (b"" on an orderly close)."""
    try:
        while True:
            data = connection.recv(65536)
            if not data:
                return data
    except ConnectionResetError:
        return b""


class Page(threading.Thread):
    """An overlay page's stream, read as fast as a socket can be: counts the
    events of its text messages until it has seen count of kind, or the
    receiver closes it."""

    def __init__(self, port, kind, count):
        super().__init__(daemon=True)
        self.connection = socket.create_connection(("127.0.0.1", port))
        upgrade(self.connection, port, "/events")
        self.kind, self.count = ('"event":"%s"' % kind).encode(), count
        self.seen, self.closed, self.messages = 0, False, 0
        self.start()

    def run(self):
        buffer = bytearray()
        try:
            while self.seen < self.count:
                data = self.connection.recv(1 << 20)
                if not data:
                    break
                buffer += data
                while (frame := read_frame(buffer)) is not None:
                    end, opcode, payload = frame
                    if opcode == 1:
                        self.messages += 1
                        self.seen += payload.count(self.kind)
                    del buffer[:end]
        except OSError:
            pass
        self.closed = self.seen < self.count

    def close(self):
        close_reader(self.connection, self)


async def send_all(url, messages):
    async with websockets.connect(url, compression=None) as socket:
        for message in messages:
            await socket.send(message)


class ReceiverTraffic(unittest.TestCase):
    def test_text_messages_are_shown_and_traffic_is_summed_per_client(self):
        receiver = ReceiverProcess(json=True)
        short_text = '{"event":"keydown","keycode":30}'
        long_text = "x" * 200  # needs the 2-byte extended length
        batch = key_press_batch("rx-test", 0x30)
        try:
            asyncio.run(send_all(receiver.url, [batch, short_text, long_text]))
        finally:
            out, err = receiver.stop()
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([line["event"] for line in lines], ["key_pressed", "text", "text"])
        self.assertEqual((lines[0]["client"], lines[0]["key"]), ("rx-test", "A"))
        self.assertEqual([lines[1]["text"], lines[2]["text"]], [short_text, long_text])
        payload = len(batch) + len(short_text) + len(long_text)
        # Masked client frames: 2 + 4 header bytes below 126 payload bytes, 4 + 4 up to 65535.
        frames = payload + 6 + 6 + 8
        self.assertRegex(err, re.escape(f"client disconnected after 3 messages, {payload} payload bytes, "
                                        f"{frames} bytes in frames"))


class ReceiverDefences(unittest.TestCase):
    HOSTILE_NAME = b"\x1b]0;owned\x07\x1b[2J\xff\xc3(ok \xc3\xa9"

    def test_what_clients_send_never_reaches_the_terminal_raw(self):
        for options in ((), ("--json",)):
            with self.subTest(options=options):
                process, port = start_receiver(*options)
                try:
                    asyncio.run(send_all("ws://127.0.0.1:%d/" % port,
                                         [key_press_batch(self.HOSTILE_NAME, 0x30), "\x1b[2Jtext\x9b"]))
                finally:
                    out, err = stop_receiver(process)
                self.assertNotIn(b"\x1b", out)
                self.assertNotIn(b"\x9b", out)
                text = out.decode("utf-8")  # valid UTF-8 in both modes
                if options:
                    events = [json.loads(line) for line in text.splitlines()]
                    self.assertEqual(events[0]["client"], "\x1b]0;owned\x07\x1b[2J\ufffd\ufffd(ok \u00e9")
                    self.assertEqual(events[1]["text"], "\x1b[2Jtext\x9b")
                else:
                    lines = text.splitlines()
                    self.assertTrue(lines[0].startswith("\\x1B]0;owned\\x07\\x1B[2J\\xFF\\xC3(ok \u00e9: key_pressed"),
                                    lines[0])
                    self.assertEqual(lines[1], "text \\x1B[2Jtext\\xC2\\x9B")

    def test_a_message_over_the_receive_limit_drops_its_client_with_a_line(self):
        process, port = start_receiver("--json")

        async def send_big():
            async with websockets.connect("ws://127.0.0.1:%d/" % port, compression=None,
                                          max_size=None) as ws:
                await ws.send(bytes(4 * 1024 * 1024))
                await ws.wait_closed()
        try:
            asyncio.run(asyncio.wait_for(send_big(), 10))
        finally:
            _, err = stop_receiver(process)
        self.assertRegex(err, r"error: connection from \S+ dropped: the client sent a message over 3 MB, "
                              r"more than is taken")

    def test_what_it_holds_per_client_is_bounded(self):
        # A client that floods pings and never reads the pongs, and one that
        # leaves a large frame unfinished: each is dropped with its line, and
        # the receiver's memory stays far below what they would make it hold.
        process, port = start_receiver(program=short_limits.RECEIVER)
        start = rss_kb(process.pid)
        try:
            with socket.create_connection(("127.0.0.1", port)) as flooder, \
                    socket.create_connection(("127.0.0.1", port)) as stuck:
                for s in (flooder, stuck):
                    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    upgrade(s, port)
                stuck.sendall(masked_frame_header(2, 3 * 1024 * 1024 - 64) + bytes(1024 * 1024))
                ping = masked_frame_header(9, 100) + bytes(100)
                flooder.settimeout(0.001)
                peak, deadline = 0, time.monotonic() + 8
                while time.monotonic() < deadline:
                    try:
                        flooder.sendall(ping * 64)
                    except (socket.timeout, BlockingIOError):
                        pass
                    except OSError:
                        break  # dropped
                    peak = max(peak, rss_kb(process.pid))
                stuck.settimeout(10)
                self.assertEqual(drain(stuck), b"", "the stuck client's connection is closed")
        finally:
            _, err = stop_receiver(process)
        self.assertRegex(err, r"error: dropped the client from \S+: it left \d+ bytes unread\n")
        self.assertRegex(err, r"error: dropped the client from \S+: its message has stopped coming for %d s "
                              r"\(\d+ bytes held\)\n" % short_limits.seconds("frame_stalled_ms"))
        # The sanitizers' shadow of what was held stays resident a while.
        self.assertLess(peak - start, (128 if os.environ.get("CV_SANITIZE") else 32) * 1024, "kB grown")

    # What one capture client can make it hold is bounded too: the pads it
    # announces, the buttons it holds. A batch it may send, however large,
    # costs its JSON once, not once for every page.
    RSS_LIMIT_MB = 384 if os.environ.get("CV_SANITIZE") else 128

    def test_a_client_announcing_pads_without_end_is_dropped_and_freed(self):
        process, port = start_receiver(printed=False)
        start = rss_kb(process.pid)
        try:
            with socket.create_connection(("127.0.0.1", port)) as flooder:
                upgrade(flooder, port)
                descriptor = b"x" * 255
                entry = lambda i: pad_entry(GAMEPAD_ADDED, i, descriptor=descriptor)
                sent, peak = 0, 0
                try:
                    while sent < 1_000_000:
                        message = b"flood".ljust(64, b"\0") + b"".join(entry(sent + i) for i in range(1000))
                        flooder.sendall(masked_frame_header(2, len(message)) + message)
                        sent += 1000
                        peak = max(peak, rss_kb(process.pid))
                except OSError:
                    pass  # dropped
                flooder.settimeout(10)
                self.assertEqual(drain(flooder), b"", "the flooder's connection is closed")
            # A page that comes now is answered at once, and told of no pad.
            page = Page(port, "hello", 1)
            eventually(lambda: page.messages >= 1)
            self.assertEqual(page.messages, 1, "answered")
            self.assertEqual(page.seen, 0, "told of no client")
            page.close()
        finally:
            _, err = stop_receiver(process)
        self.assertRegex(err, r"error: dropped the client from \S+: it announced more gamepads than a client may "
                              r"have\n")
        self.assertLess(sent, 1_000_000, "dropped long before")
        self.assertLess(peak - start, self.RSS_LIMIT_MB * 1024, "kB grown")

    def test_one_large_batch_reaches_every_reading_page(self):
        process, port = start_receiver(printed=False)
        try:
            records = 100_000
            pages = [Page(port, "mouse_moved", records) for _ in range(50)]
            moves = b"".join(input_entry(MOUSE_MOVED, x=i % 1000, y=i % 700, time=i) for i in range(records))
            asyncio.run(send_all("ws://127.0.0.1:%d/" % port, [b"big".ljust(64, b"\0") + moves]))
            peak = 0
            while any(page.is_alive() for page in pages):
                peak = max(peak, rss_kb(process.pid))
                time.sleep(0.02)
            self.assertEqual([page.seen for page in pages], [records] * 50, "every page got every event")
            for page in pages:
                page.close()
        finally:
            _, err = stop_receiver(process)
        self.assertNotIn("dropped the overlay page", err)
        self.assertLess(peak, self.RSS_LIMIT_MB * 1024, "kB resident")

    def test_it_listens_on_websocket_addresses_only(self):
        for url in ("udp://127.0.0.1:%d/" % free_port(), "http://127.0.0.1:%d/" % free_port(),
                    "https://127.0.0.1:%d/" % free_port()):
            with self.subTest(url=url):
                result = subprocess.run([RECEIVER, "-l", url], capture_output=True, text=True, timeout=5)
                self.assertEqual(result.returncode, 1)
                self.assertEqual(result.stderr, 'error: cannot listen on "%s": cv_receiver serves WebSocket, on a '
                                 "ws:// or wss:// address such as ws://127.0.0.1:16899/ (no other scheme)\n" % url)

    def test_an_address_it_cannot_listen_on_is_said_in_words(self):
        held = socket.socket()
        held.bind(("127.0.0.1", 0))
        held.listen()
        self.addCleanup(held.close)
        in_use = held.getsockname()[1]
        cases = [(["-l", "ws://127.0.0.1:70000/"], 'cannot listen on "ws://127.0.0.1:70000/": the address has an '
                  "invalid port (a port is 1 to 65535, or 0 for any free one)"),
                 (["-l", "ws://127.0.0.1:%d/" % in_use], "cannot listen on ws://127.0.0.1:%d/: port %d is in use" %
                  (in_use, in_use)),
                 (["-l", "ws://10.213.9.9:16899/"], "10.213.9.9 is not an address of this machine"),
                 (["-l", "ws://streaming-pc:16899/"], "streaming-pc is not an IP address"),
                 (["-l", "ws://127.0.0.1:%d/" % free_port(), "--cert", "a.crt", "--key", "a.key"],
                  "error: --cert and --key are for a wss:// listener, and every -l here is ws://")]
        for args, said in cases:
            with self.subTest(args=args):
                result = subprocess.run([RECEIVER] + args, capture_output=True, text=True, timeout=10)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(said, result.stderr)
                self.assertNotIn("bind:", result.stderr)
                self.assertNotIn("listening", result.stderr)

    def test_port_0_says_the_port_it_got_and_serves_there(self):
        receiver = ReceiverProcess("-l", "ws://127.0.0.1:0/", port=0, stdout="none")
        self.addCleanup(receiver.stop)
        self.assertTrue(receiver.wait("listening on ws://127.0.0.1:", 10) and
                        eventually(lambda: receiver.err.text().count("listening on") == 2), receiver.err.text())
        ports = []
        for line in receiver.err.lines:
            found = re.match(r"info: listening on ws://127\.0\.0\.1:(\d+)/ \(port 0: the system gave (\d+)\); the "
                             r"overlay page is at http://127\.0\.0\.1:(\d+)/", line)
            self.assertTrue(found, line)
            self.assertEqual(len(set(found.groups())), 1, line)
            ports.append(int(found.group(1)))
        self.assertEqual(len(ports), 2)
        self.assertNotEqual(ports[0], ports[1])
        for port in ports:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                self.assertTrue(s.recv(64).startswith(b"HTTP/1.1 200"))

    def test_a_stop_signal_the_moment_it_listens_always_ends_it(self):
        # A signal taken while the loop was between its waits could be lost
        # (seen under ThreadSanitizer): each stop here must end it.
        for number in range(20):
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(run=number, signal=sig):
                    receiver, _ = start_receiver(printed=False)
                    receiver.process.send_signal(sig)
                    try:
                        receiver.process.wait(10)
                    finally:
                        _, err = receiver.stop()  # killed, should it not have stopped
                    self.assertEqual(receiver.process.returncode, 0)
                    self.assertIn(b"info: stopped", err)

    def test_a_connection_without_a_handshake_is_closed_at_the_limit(self):
        process, port = start_receiver(program=short_limits.RECEIVER)
        limit = short_limits.LIMITS["handshake_ms"] / 1000
        try:
            with socket.create_connection(("127.0.0.1", port)) as idle:
                idle.settimeout(limit + 10)
                started = time.monotonic()
                self.assertEqual(idle.recv(1), b"")
                self.assertGreater(time.monotonic() - started, limit * 0.9)
        finally:
            _, err = stop_receiver(process)
        self.assertIn("no WebSocket handshake within %d s" % short_limits.seconds("handshake_ms"), err)

    def test_out_of_descriptors_it_says_so_once_and_does_not_spin(self):
        process, port = start_receiver(limit_files=16)
        try:
            held = [socket.create_connection(("127.0.0.1", port)) for _ in range(24)]
            self.assertTrue(process.wait("cannot accept new connections"), process.err.text())
            before = cpu_seconds(process.pid)
            time.sleep(1.0)  # the window is the point: what the loop spends in a second without descriptors
            spent = cpu_seconds(process.pid) - before
            for s in held[:12]:
                s.close()
            self.assertTrue(process.wait("accepting new connections again"), process.err.text())
            for s in held[12:]:
                s.close()
        finally:
            _, err = stop_receiver(process)
        # Once per spell without descriptors: the first, and one more when the
        # connections that waited take the descriptors that closing freed.
        self.assertIn(err.count("cannot accept new connections (Too many open files)"), (1, 2), err)
        self.assertIn("accepting new connections again", err)
        self.assertLess(spent, 0.5, "a busy loop burns the whole second")
        self.assertNotIn("accept failed", err)


class OverlayFolder(unittest.TestCase):
    """--overlay-dir against peers and against what is done to the folder meanwhile."""

    def setUp(self):
        self.base = tempfile.mkdtemp(prefix="cv_overlay_folder_")
        self.addCleanup(shutil.rmtree, self.base, True)
        self.mine = os.path.join(self.base, "mine")
        os.makedirs(os.path.join(self.mine, "sub"))

    def start(self, *options, program=None):
        process, port = start_receiver("--overlay-dir", self.mine, *options, printed=False, program=program)
        self.addCleanup(lambda: process.poll() is not None or stop_receiver(process))
        return process, port

    def test_a_fifo_or_device_in_the_folder_is_refused_without_holding_the_loop(self):
        os.mkfifo(os.path.join(self.mine, "waits.css"))
        os.symlink("/dev/zero", os.path.join(self.mine, "zero.css"))
        process, port = self.start()
        for target in ("/waits.css", "/zero.css"):
            with self.subTest(target=target):
                self.assertEqual(http_get(port, target)[0], 404)
        self.assertEqual(http_get(port, "/")[0], 200, "the loop still serves")
        _, err = stop_receiver(process)
        self.assertIn("info: stopped", err)

    def test_swapping_a_folder_for_a_link_out_of_it_serves_nothing_outside(self):
        # A folder of the served path and a link out of the folder change
        # places (renameat2 RENAME_EXCHANGE) as fast as they can while it serves.
        with open(os.path.join(self.mine, "sub", "a.css"), "w") as f:
            f.write("inside")
        os.makedirs(os.path.join(self.base, "secret"))
        with open(os.path.join(self.base, "secret", "a.css"), "w") as f:
            f.write("SECRET")
        os.symlink(os.path.join(self.base, "secret"), os.path.join(self.mine, "swap"))
        libc = ctypes.CDLL(None, use_errno=True)
        sub, swap = os.path.join(self.mine, "sub").encode(), os.path.join(self.mine, "swap").encode()
        running = threading.Event()
        running.set()

        def exchange():
            while running.is_set():
                libc.renameat2(-100, sub, -100, swap, 2)  # AT_FDCWD, RENAME_EXCHANGE
        swapper = threading.Thread(target=exchange, daemon=True)
        process, port = self.start()
        swapper.start()
        try:
            answers = [http_get(port, "/sub/a.css") for _ in range(3000)]
        finally:
            running.clear()
            swapper.join(10)
        self.assertEqual(sum(body == b"SECRET" for _, body in answers), 0, "files served from outside")
        self.assertGreater(sum(body == b"inside" for _, body in answers), 0)

    def test_peers_that_read_nothing_hold_little_and_are_cut(self):
        with open(os.path.join(self.mine, "big.css"), "wb") as f:
            f.write(b"x" * (4 * 1024 * 1024))
        process, port = self.start(program=short_limits.RECEIVER)
        before = rss_kb(process.pid)
        held = []
        for _ in range(300):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)
            s.connect(("127.0.0.1", port))
            s.sendall(b"GET /big.css HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
            held.append(s)
        try:
            self.assertEqual(http_get(port, "/")[0], 200, "answered while they hold on")
            grown = rss_kb(process.pid) - before
            # About 20 MB as pieces: each whole file held would be 1.2 GB (a
            # sanitizer's shadow memory multiplies what is held).
            bound = 100 * 1024 * (4 if os.environ.get("CV_SANITIZE") else 1)
            self.assertLess(grown, bound, "kB grown for 300 answers of 4 MiB none reads")
            # None took anything: each is cut, in time (a peer read from
            # before it was cut would be taking its answer).
            self.assertTrue(process.err.wait_for("cut the answer", 60), "no answer was cut")
            for s in held:
                s.settimeout(60)
                # What the system had taken of the answer before it was cut
                # comes in large reads, not a kilobyte at a time.
                s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1 << 22)
                try:
                    while s.recv(1 << 20):
                        pass
                except ConnectionResetError:
                    pass
        finally:
            for s in held:
                s.close()
        _, err = stop_receiver(process)
        self.assertIn("it took nothing of it for %d s" % short_limits.seconds("answer_stall_ms"), err)
        self.assertLess(err.count("cut the answer"), 3, "one line per peer and cause")


OTHER_UID = 54321  # a user of the test's: nothing on the machine is its


class StateFiles(unittest.TestCase):
    """The token, the certificate and their directory, as another user or a
    careless setup leaves them."""

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="cv_state_")
        os.chmod(self.home, 0o755)
        self.addCleanup(shutil.rmtree, self.home, True)
        self.state = os.path.join(self.home, "cv_client")

    def run_receiver(self, *options, listen="ws://0.0.0.0:%d/", user=None):
        """Starts it: (None, its lines) when it came up (beyond loopback: with
        its token) and was stopped, else (its exit code, its lines)."""
        scheme, host = re.match(r"(wss?)://([^/:]+):%d/$", listen).groups()
        prefix = ["setpriv", "--reuid=%d" % user, "--regid=%d" % user, "--clear-groups", "--"] if user is not None else []
        receiver = ReceiverProcess(*options, host=host, scheme=scheme, state=self.home, token_file=False, stdout="none",
                                   prefix=prefix, check=False)
        if not receiver.up:
            return receiver.process.returncode, receiver.stop()[1]
        return None, receiver.stop()[1]

    def write(self, name, text, mode=0o600, owner=None):
        path = os.path.join(self.state, name)
        with open(path, "w") as f:
            f.write(text)
        os.chmod(path, mode)
        if owner is not None:
            os.chown(path, owner, owner)
        return path

    def test_a_token_where_it_may_not_be_trusted_is_refused_never_replaced(self):
        planted = "0123456789abcdef" * 2

        def another_users_directory():
            os.makedirs(self.state)
            self.write("receiver-token", planted + "\n")
            os.chown(self.state, OTHER_UID, OTHER_UID)

        def linked_directory():
            elsewhere = os.path.join(self.home, "elsewhere")
            os.makedirs(elsewhere, 0o700, exist_ok=True)
            os.symlink(elsewhere, self.state)

        def another_users_file():
            os.makedirs(self.state, 0o700)
            self.write("receiver-token", planted + "\n", owner=OTHER_UID)

        def fifo():
            os.makedirs(self.state, 0o700)
            os.mkfifo(os.path.join(self.state, "receiver-token"), 0o600)

        def linked_file():
            os.makedirs(self.state, 0o700)
            self.write("planted", planted + "\n")
            os.symlink(os.path.join(self.state, "planted"), os.path.join(self.state, "receiver-token"))

        cases = [(another_users_directory, "its directory belongs to another user"),
                 (linked_directory, "its directory is a symbolic link"),
                 (another_users_file, "it belongs to another user"),
                 (fifo, "it is not a plain file"),
                 (linked_file, "it is a symbolic link")]
        for make, why in cases:
            for renew in ([], ["--new-token"]):
                with self.subTest(case=make.__name__, renew=renew):
                    shutil.rmtree(self.state, True)
                    if os.path.islink(self.state):
                        os.unlink(self.state)
                    make()
                    code, log = self.run_receiver(*renew)
                    self.assertEqual(code, 1, log)
                    self.assertIn("error: cannot use the token file", log)
                    self.assertIn(why, log)
                    self.assertNotIn(planted, log)
                    self.assertFalse(os.path.exists(os.path.join(self.home, "elsewhere", "receiver-token")),
                                     "a token written through the link")
                    if os.path.islink(self.state):
                        os.unlink(self.state)

    def test_a_token_file_the_user_may_not_read_is_an_error(self):
        os.makedirs(self.state, 0o700)
        self.write("receiver-token", "0123456789abcdef" * 2 + "\n", mode=0, owner=OTHER_UID)
        os.chown(self.state, OTHER_UID, OTHER_UID)
        os.chown(self.home, OTHER_UID, OTHER_UID)
        code, log = self.run_receiver(user=OTHER_UID)
        self.assertEqual(code, 1, log)
        self.assertIn("the user may not read it", log)

    def test_a_state_directory_open_to_others_is_made_the_users_alone(self):
        os.makedirs(self.state)
        os.chmod(self.state, 0o777)
        code, log = self.run_receiver()
        self.assertIsNone(code, log)
        self.assertIn("info: made the state directory %s the user's alone" % self.state, log)
        self.assertEqual(os.stat(self.state).st_mode & 0o777, 0o700)

    def test_a_broken_certificate_of_its_own_is_made_anew_and_serves(self):
        other = tempfile.mkdtemp(prefix="cv_other_pair_")
        self.addCleanup(shutil.rmtree, other, True)
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
                        "-subj", "/CN=other", "-keyout", other + "/key", "-out", other + "/crt", "-days", "1"],
                       check=True, capture_output=True)
        with open(other + "/key") as f:
            foreign_key = f.read()
        for key, why in (("", "the key is no PEM private key"), ("garbage\n", "the key is no PEM private key"),
                         (foreign_key, "the key is not the certificate's")):
            with self.subTest(why=why, key=key[:8]):
                code, log = self.run_receiver(listen="wss://127.0.0.1:%d/")  # made, then broken
                self.assertIsNone(code, log)
                self.write("receiver-127.0.0.1.key", key)
                receiver = ReceiverProcess(scheme="wss", state=self.home, token_file=False, stdout="none")
                port = receiver.port
                try:
                    lines = receiver.err.lines[:3]
                    log = "".join(lines)
                    self.assertIn("info: making the certificate %s/receiver-127.0.0.1.crt anew: %s" % (self.state, why),
                                  log)
                    self.assertIn("listening", lines[-1], log)
                    context = ssl.create_default_context(cafile=os.path.join(self.state, "receiver-127.0.0.1.crt"))
                    with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
                        with context.wrap_socket(raw, server_hostname="127.0.0.1") as tls:
                            self.assertTrue(tls.version())
                finally:
                    receiver.stop()

    def test_the_users_own_pair_is_read_as_given_and_checked(self):
        mine = tempfile.mkdtemp(prefix="cv_user_pair_")
        self.addCleanup(shutil.rmtree, mine, True)
        for name in ("a", "b"):
            subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                            "-nodes", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                            "-keyout", "%s/%s.key" % (mine, name), "-out", "%s/%s.crt" % (mine, name), "-days", "1"],
                           check=True, capture_output=True)
        # The layout certificate tools keep: live names linking to the files.
        os.makedirs(mine + "/live")
        os.symlink(mine + "/a.crt", mine + "/live/cert.pem")
        os.symlink(mine + "/a.key", mine + "/live/key.pem")
        os.chmod(mine + "/a.key", 0o640)
        code, log = self.run_receiver("--cert", mine + "/live/cert.pem", "--key", mine + "/live/key.pem",
                                      listen="wss://127.0.0.1:%d/")
        self.assertIsNone(code, log)
        self.assertIn("TLS with the certificate %s/live/cert.pem" % mine, log)
        self.assertEqual(log.count("warning: the key %s/live/key.pem may be read by other users" % mine), 1, log)
        self.assertEqual(os.stat(mine + "/a.key").st_mode & 0o777, 0o640, "the user's file changed")
        cases = [(["--cert", mine + "/a.crt", "--key", mine + "/b.key"], "the key is not the certificate's"),
                 (["--cert", mine + "/a.crt", "--key", mine + "/none.key"], "there is no such file"),
                 (["--cert", mine + "/a.key", "--key", mine + "/a.key"], "the certificate is no PEM certificate")]
        for options, why in cases:
            with self.subTest(why=why):
                code, log = self.run_receiver(*options, listen="wss://127.0.0.1:%d/")
                self.assertEqual(code, 1, log)
                self.assertIn(why, log)
        code, log = self.run_receiver("--cert", mine + "/a.crt", "--key", mine + "/a.key", listen="ws://127.0.0.1:%d/")
        self.assertEqual(code, 1, log)
        self.assertIn("error: --cert and --key are for a wss:// listener", log)

    def test_on_every_address_the_certificate_and_the_commands_name_the_machines_addresses(self):
        addresses = [a for a in subprocess.run(["hostname", "-I"], capture_output=True, text=True).stdout.split()
                     if not a.startswith("fe80")]
        if not addresses:
            self.skipTest("this machine has no address beyond loopback")
        code, log = self.run_receiver("--token-file", os.path.join(self.home, "token"), listen="wss://0.0.0.0:%d/")
        self.assertIsNone(code, log)
        names = [value for kind, value in ssl._ssl._test_decode_cert(
            os.path.join(self.state, "receiver-0.0.0.0.crt"))["subjectAltName"] if kind == "IP Address"]
        for address in addresses:
            self.assertIn(ipaddress.ip_address(address), [ipaddress.ip_address(name) for name in names])
        self.assertRegex(log, r"cv_client -a wss://%s:\d+/" % re.escape(addresses[0]))


class PeerLines(unittest.TestCase):
    def test_what_a_peer_can_cause_is_said_once_not_per_request_nor_raw(self):
        process, port = start_receiver(printed=False)
        try:
            for _ in range(50):
                with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                    s.sendall(b"\x16\x03\x01garbage that is no request\r\n\r\n")
                    drain(s)
                with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                    upgrade_from = ("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: http://evil.example\r\n"
                                    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: "
                                    "dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % port)
                    s.sendall(upgrade_from.encode())
                    drain(s)
        finally:
            _, err = stop_receiver(process)
        self.assertEqual(err.count("refused a WebSocket from"), 1, err)
        self.assertNotIn("HTTP parse", err)
        self.assertNotRegex(err, r"(?m)^\s*[0-9a-f]{4} ", "a hex dump")
        verbose, port = start_receiver("-v", printed=False)
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5) as s:
                s.sendall(b"\x16\x03\x01garbage\r\n\r\n")
                drain(s)
        finally:
            _, err = stop_receiver(verbose)
        self.assertIn("HTTP parse", err, "-v shows the library's own lines")


async def send_timed(url, steps, before_close=None):
    """Sends each (seconds to wait first, message) in turn, on one connection;
    before_close() runs while it is still open."""
    async with websockets.connect(url, compression=None) as socket:
        for wait, message in steps:
            if wait:
                await asyncio.sleep(wait)
            await socket.send(message)
        if before_close:
            before_close()


async def send_as_they_happen(url, name, records, first=None):
    """Each (ms of time.monotonic's clock, kind, key) as a batch of its own, sent as its time comes, as a
    client sends them: the record's time is the one it happened at (first, a message sent before them)."""
    async with websockets.connect(url, compression=None) as socket:
        if first is not None:
            await socket.send(first)
        for at, kind, key in records:
            await asyncio.sleep(max(0, at / 1000 - time.monotonic()))
            await socket.send(batch(name, input_entry(kind, KEYS[key], time=at)))


class WithRecords(unittest.TestCase):
    """A folder of the test's own for the recordings."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cv_recordings_")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.records = os.path.join(self.dir, "records")


class Recordings(WithRecords):

    def recordings(self):
        return sorted(os.path.join(self.records, name) for name in os.listdir(self.records))

    def tool(self, *args):
        return subprocess.run([RECEIVER] + list(args), capture_output=True, text=True, timeout=60)

    def test_each_client_is_kept_whole_checked_and_written_out(self):
        receiver = ReceiverProcess("--record", self.records, stdout="none")
        self.addCleanup(receiver.stop)
        # The records say 20 ms between press and release, whenever they arrive.
        now = int(time.monotonic() * 1000)
        press, release = input_entry(KEY_PRESSED, 0x30, time=now), input_entry(KEY_RELEASED, 0x30, time=now + 20)
        for name in ("desk", "couch"):
            asyncio.run(send_timed(receiver.url, [(0, batch(name, pad_entry(GAMEPAD_ADDED, 3, descriptor=b"Pad"))),
                                                  (0, batch(name, press)), (0.02, batch(name, release)),
                                                  (0.01, batch(name, input_entry(MOUSE_MOVED, x=5, y=6))),
                                                  (0.01, batch(name, input_entry(12, x=-300, y=40, time=now + 40)))]))
        self.assertTrue(eventually(lambda: receiver.err.text().count("client disconnected") == 2))
        receiver.stop()
        self.assertEqual(os.stat(self.records).st_mode & 0o777, 0o700)
        files = self.recordings()
        self.assertEqual(len(files), 2, files)
        for path in files:
            with self.subTest(path=os.path.basename(path)):
                self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
                checked = self.tool("--verify", path)
                self.assertEqual(checked.returncode, 0, checked.stdout + checked.stderr)
                self.assertIn("whole: the connection's end is recorded", checked.stdout)
                self.assertIn("events: gamepad 1 keyboard 2 mouse 2", checked.stdout)
                self.assertIn("presses: A 1", checked.stdout)
                self.assertRegex(checked.stdout, r"SHA-256 [0-9a-f]{64}")
                rows = self.tool("--export", path, "--to", "csv", "--fps", "60").stdout.splitlines()
                self.assertRegex(rows[0], r"^# time zero: \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \(.* local\)")
                self.assertEqual(rows[1], "time_ms,frame,client,device,what,value,duration_ms,until")
                pressed = [row.split(",") for row in rows if ",keyboard,A,1," in row][0]
                held_ms = float(pressed[6])
                self.assertEqual(pressed[7], "release")
                self.assertEqual(held_ms, 20, "the records' own 20 ms")
                lines = self.tool("--export", path, "--to", "jsonl").stdout.splitlines()
                self.assertIn("time_zero", json.loads(lines[0]))
                objects = [json.loads(line) for line in lines[1:]]
                self.assertEqual([o["what"] for o in objects], ["pad 3 added", "A", "A", "move", "motion"])
                self.assertEqual([objects[1]["value"], objects[2]["value"]], [1, 0], "numbers, as numbers")
                self.assertEqual((objects[3]["x"], objects[3]["y"]), (5, 6))
                self.assertEqual((objects[4]["dx"], objects[4]["dy"]), (-300, 40), "the mouse's own counts")
                self.assertTrue(any(",mouse,motion,-300 40," in row for row in rows), rows)
                self.assertEqual(objects[1]["frame"], math.floor(objects[1]["time_ms"] * 60 / 1000))
                subtitles = self.tool("--export", path, "--to", "ass").stdout
                self.assertIn("[Events]", subtitles)
                self.assertIn(",Log,,0,0,0,,A 1f", subtitles, "20 ms is a frame at 60 a second")
        # A receiver that records plays one of its recordings back at /replay?file=, by its name alone.
        again = ReceiverProcess("--record", self.records, stdout="none")
        self.addCleanup(again.stop)
        ask = lambda query: urllib.request.urlopen(urllib.request.Request(
            again.page + "replay?" + query, data=b"", method="POST", headers={"Origin": again.page.rstrip("/")}),
            timeout=5)
        for name in ("../records/" + os.path.basename(files[0]), "/etc/passwd", "none.cvrec"):
            with self.subTest(name=name):
                with self.assertRaises(urllib.error.HTTPError) as refused:
                    ask(urllib.parse.urlencode({"file": name}))
                self.assertEqual(refused.exception.code, 400)
        ask(urllib.parse.urlencode({"file": os.path.basename(files[0])}))
        state = lambda: json.loads(urllib.request.urlopen(again.page + "replay", timeout=5).read())
        self.assertTrue(eventually(lambda: state()["players"] in (["desk"], ["couch"])), state())

    def exported(self, path, *more):
        """The CSV export's rows after its time zero and header, as dicts."""
        lines = self.tool("--export", path, "--to", "csv", *more).stdout.splitlines()
        names = lines[1].split(",")
        return [dict(zip(names, line.split(","))) for line in lines[2:]]

    def test_lengths_are_the_records_own_in_one_batch_and_across_batches(self):
        receiver = ReceiverProcess("--record", self.records, stdout="none")
        self.addCleanup(receiver.stop)
        taps = [1, 2, 3, 5, 16, 200]
        keys = ["Q", "W", "E", "R", "T", "Y"]
        start = int(time.monotonic() * 1000)
        # In one batch: the presses and releases at their own times, sent at once.
        together = batch("desk", *[input_entry(kind, KEYS[key], time=start + 300 * i + (length if kind == KEY_RELEASED else 0))
                                   for i, (key, length) in enumerate(zip(keys, taps))
                                   for kind in (KEY_PRESSED, KEY_RELEASED)])
        # Across batches: each record in a batch of its own, sent when it happens, as a client sends them
        # (another client's, at once).
        later = start + 100
        apart = sorted((later + 250 * i + (length if kind == KEY_RELEASED else 0), kind, key)
                       for i, (key, length) in enumerate(zip(keys, taps)) for kind in (KEY_PRESSED, KEY_RELEASED))

        asyncio.run(send_as_they_happen(receiver.url, "couch", apart, first=together))
        self.assertTrue(receiver.wait("client disconnected"))
        receiver.stop()
        path = self.recordings()[0]
        rows = [row for row in self.exported(path) if row["value"] == "1"]
        lengths = {(row["client"], row["what"]): float(row["duration_ms"]) for row in rows}
        for key, length in zip(keys, taps):
            with self.subTest(key=key, length=length):
                self.assertEqual(lengths[("desk", key)], length, "in one batch: the records' own")
                self.assertEqual(lengths[("couch", key)], length, "across batches, however they came")
        subtitles = self.tool("--export", path, "--to", "ass", "--fps", "60").stdout
        for key, frames in (("Q", 1), ("T", 1), ("Y", 12)):  # 200 ms is twelve frames at 60 a second
            self.assertIn("%s %df" % (key, frames), subtitles)

    def test_a_key_held_with_its_repeats_is_one_press_everywhere(self):
        receiver = ReceiverProcess("--record", self.records, stdout="none")
        self.addCleanup(receiver.stop)
        start = int(time.monotonic() * 1000) + 50
        held = [(start, KEY_PRESSED, "SPACE")]
        held += [(start + 500 + 33 * i, KEY_PRESSED, "SPACE") for i in range(15)]  # the repeats
        held += [(start + 1000, KEY_RELEASED, "SPACE"), (start + 1200, KEY_PRESSED, "A")]  # A never let go

        asyncio.run(send_as_they_happen(receiver.url, "desk", held))
        self.assertTrue(receiver.wait("client disconnected"))
        receiver.stop()
        path = self.recordings()[0]
        checked = self.tool("--verify", path).stdout
        self.assertIn("presses: A 1 SPACE 1\n", checked)
        self.assertIn("auto-repeats (no presses of their own): SPACE 15", checked)
        self.assertIn("held at the end: 1", checked)
        rows = self.exported(path)
        space = [(r["value"], r["until"]) for r in rows if r["what"] == "SPACE"]
        self.assertEqual(space, [("1", "release"), ("0", "")], "one press, one release")
        self.assertEqual(float([r for r in rows if r["what"] == "SPACE"][0]["duration_ms"]), 1000)
        self.assertEqual([r["until"] for r in rows if r["what"] == "A"], ["end"], "its length to the end, said so")
        objects = [json.loads(line) for line in self.tool("--export", path, "--to", "jsonl").stdout.splitlines()[1:]]
        self.assertEqual([o["value"] for o in objects if o["what"] == "SPACE"], [1, 0])
        self.assertEqual([o for o in objects if o["what"] == "SPACE"][0]["duration_ms"], 1000)
        subtitles = self.tool("--export", path, "--to", "ass", "--fps", "60").stdout
        events = [line.split(",", 9) for line in subtitles.splitlines() if line.startswith("Dialogue:")]

        def shown_at(seconds):
            for _, begin, finish, *_, text in events:
                clock = lambda at: sum(float(part) * unit for part, unit in zip(at.split(":"), (3600, 60, 1)))
                if clock(begin) <= seconds < clock(finish):
                    return text
            return None
        self.assertEqual(shown_at(0.5), "SPACE \u2026", "held at 0.5 s")
        self.assertEqual(shown_at(1.1), "SPACE 60f", "closed once let go: one row of 60 frames")
        self.assertTrue(all(text.count("SPACE") <= 1 for *_, text in events), "one SPACE row, never one a repeat")
        # Burnt onto a video as an editor would: ffmpeg takes it, and the row changes as it should.
        ass = os.path.join(self.dir, "log.ass")
        with open(ass, "w") as f:
            f.write(subtitles)
        frames = {}
        for at in (0.5, 1.1):
            image = os.path.join(self.dir, "frame-%s.png" % at)
            burnt = subprocess.run(["ffmpeg", "-v", "error", "-f", "lavfi", "-i", "color=black:s=640x360:d=2:r=60",
                                    "-vf", "ass=" + ass, "-ss", str(at), "-frames:v", "1", "-y", image],
                                   capture_output=True, timeout=120)
            self.assertEqual(burnt.returncode, 0, burnt.stderr)
            with open(image, "rb") as f:
                frames[at] = f.read()
        self.assertNotEqual(frames[0.5], frames[1.1], "the row drawn as held, then with its length")

    def test_a_killed_receiver_loses_at_most_the_last_second(self):
        receiver = ReceiverProcess("--record", self.records, stdout="none")
        self.addCleanup(receiver.stop)
        started = time.monotonic()
        steps = [(0.01, batch("desk", input_entry(MOUSE_MOVED, x=i % 1000, y=1))) for i in range(250)]
        ended = {}

        def kill():  # while the client is still connected
            ended["after"] = time.monotonic() - started
            receiver.process.kill()
            receiver.process.wait(10)
        try:
            asyncio.run(send_timed(receiver.url, steps, kill))
        except websockets.ConnectionClosed:
            pass
        sent_for = ended["after"]
        path = self.recordings()[0]
        checked = self.tool("--verify", path)
        self.assertEqual(checked.returncode, 1, "a cut recording is said to be cut")
        self.assertIn("cut: the recording stops before the connection's end", checked.stdout)
        kept = int(re.search(r"(\d+) batches over ([\d.]+) s", checked.stdout).group(1))
        self.assertGreater(kept, 0)
        over = float(re.search(r"batches over ([\d.]+) s", checked.stdout).group(1))
        self.assertGreater(over, sent_for - 1.5, checked.stdout)

    def test_the_recordings_stay_within_their_bound_the_oldest_going_first(self):
        receiver = ReceiverProcess("--record", self.records, "--record-max", "1", stdout="none")
        self.addCleanup(receiver.stop)
        noise = [(0, batch("desk", *[pad_entry(GAMEPAD_AXIS, 1, part=0, value=(i * 7919 + j) % 30000 + 1)
                                     for j in range(250)])) for i in range(120)]
        for client in range(4):
            asyncio.run(send_timed(receiver.url, noise))
            self.assertTrue(eventually(lambda: receiver.err.text().count("client disconnected") == client + 1))
        self.assertTrue(receiver.wait("removed the oldest recording"), receiver.err.text())
        receiver.stop()
        held = sum(os.path.getsize(path) for path in self.recordings())
        self.assertLessEqual(held, 1024 * 1024)
        self.assertGreaterEqual(len(self.recordings()), 1)


async def hear_events(url, count, timeout=30):
    """A page's stream: (arrival time, event) of count input events, hellos, byes and a replay's paces left out."""
    heard = []
    async with websockets.connect(url, max_size=None) as socket:
        deadline = time.monotonic() + timeout
        while len(heard) < count and time.monotonic() < deadline:
            message = await asyncio.wait_for(socket.recv(), max(0.1, deadline - time.monotonic()))
            heard += [(time.monotonic(), e) for e in json.loads(message) if e["event"] not in ("hello", "bye", "pace")]
    return heard


class RecordingsPlayedBack(WithRecords):
    def test_a_replay_gives_the_pages_what_the_live_run_gave_in_order_and_in_time(self):
        receiver = ReceiverProcess("--record", self.records, stdout="none")
        self.addCleanup(receiver.stop)
        gaps = [0.04, 0.12, 0.02, 0.2, 0.08, 0.06]  # seconds before each press or release
        steps = [(gap, batch("desk", input_entry(KEY_PRESSED if i % 2 == 0 else KEY_RELEASED, 0x30 + i // 2)))
                 for i, gap in enumerate(gaps)]

        async def live():
            listening = asyncio.create_task(hear_events(receiver.url + "events", len(steps)))
            # The page's stream open before the run: the stimulus starts after the receiver says so.
            if not await asyncio.to_thread(receiver.wait, "overlay page connected"):
                raise AssertionError("no page's stream: " + receiver.err.text())
            await send_timed(receiver.url, steps)
            return await listening
        live_events = asyncio.run(live())
        self.assertTrue(receiver.wait("client disconnected"))
        receiver.stop()
        path = os.path.join(self.records, os.listdir(self.records)[0])
        strip = lambda heard: [{k: v for k, v in e.items() if k not in ("received_us", "connection")} for _, e in heard]
        for speed in (0.5, 4):
            with self.subTest(speed=speed):
                player = ReceiverProcess("--replay", path, "--speed", str(speed), stdout="none")
                self.addCleanup(player.stop)
                played = asyncio.run(hear_events(player.url + "events", len(steps)))
                player.stop()
                self.assertEqual(strip(played), strip(live_events), "the same events, in the same order")
                for i in range(1, len(steps)):
                    live_gap = live_events[i][0] - live_events[i - 1][0]
                    played_gap = played[i][0] - played[i - 1][0]
                    self.assertAlmostEqual(played_gap, live_gap / speed, delta=0.015 + live_gap * 0.1 / speed,
                                           msg="gap %d at %gx" % (i, speed))

    def test_a_full_file_system_stops_recording_with_a_line_and_the_receiver_goes_on(self):
        if os.geteuid() != 0:
            self.skipTest("a file system of the test's own needs root")
        os.makedirs(self.records)
        small = ["unshare", "--mount", "--", "sh", "-c", 'mount -t tmpfs -o size=128k tmpfs "$0" && exec "$@"',
                 self.records]
        receiver = ReceiverProcess("--record", self.records, prefix=small, json=True)
        self.addCleanup(receiver.stop)
        noise = [(0, batch("desk", *[pad_entry(GAMEPAD_AXIS, 1, part=0, value=(i * 7919 + j) % 30000 + 1)
                                     for j in range(250)])) for i in range(60)]
        asyncio.run(send_timed(receiver.url, noise + [(0.3, batch("desk", input_entry(KEY_PRESSED, 0x30)))]))
        self.assertTrue(receiver.wait("recording stopped: cannot write into"), receiver.err.text())
        self.assertIn("No space left on device", receiver.err.text())
        self.assertEqual(receiver.err.text().count("recording stopped"), 1, "said once")
        self.assertTrue(receiver.out.wait_for('"event":"key_pressed"'), "the stream goes on past it")
        self.assertIsNone(receiver.poll())


if __name__ == "__main__":
    unittest.main()
