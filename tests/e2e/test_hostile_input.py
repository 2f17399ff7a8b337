"""What a web page the streamer happens to have open, a skin or a recording
downloaded from someone else, and a second receiver can do to cv_receiver:
each as a real peer (raw requests on 127.0.0.1, pages in headless Chromium
on another loopback address, files made to hurt, two receivers on one
folder), and what the receiver must keep: every key to itself, its replay
its own page's, its memory bounded whatever a file says, every recording."""
import asyncio
import http.server
import json
import os
import shutil
import socket
import struct
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import zlib

from browser import Browser
from receiver import RECEIVER, ReceiverProcess, raw_request
from processes import close_reader, eventually, free_port
from test_overlay import Sender
from test_receiver import send_timed
from wire import (GAMEPAD_ADDED, KEY_PRESSED, KEY_RELEASED, KEYS, MOUSE_MOVED, batch, input_entry, name_block, pad_entry,
                  read_frame)

SANITIZED = bool(os.environ.get("CV_SANITIZE"))
# What a sanitizer's shadow and quarantine add to a process's peak, on top of what it holds itself.
SANITIZER_MB = 300 if SANITIZED else 0
LARGEST_BATCH = 3 * 1024 * 1024  # the receiver's frame limit: no client's batch is larger


# --- recordings made by hand ---------------------------------------------------

def varint(value):
    out = bytearray()
    while value >= 0x80:
        out.append(0x80 | (value & 0x7F))
        value >>= 7
    out.append(value)
    return bytes(out)


def sealed(record):
    return record + struct.pack("<I", zlib.crc32(record))


def record(delta_us, coded, name=None):
    """A batch's record: coded is its body after the name block, zeros already as runs."""
    kind = 1 if name is not None else 0
    return sealed(varint(delta_us) + varint(len(coded) << 2 | kind) + (name_block(name) if name is not None else b"")
                  + coded)


def coded(body):
    """A body with its zeros as runs, as the receiver writes them."""
    out, at = bytearray(), 0
    while at < len(body):
        if body[at] != 0:
            out.append(body[at])
            at += 1
            continue
        run = 0
        while at < len(body) and body[at] == 0 and run < 255:
            at, run = at + 1, run + 1
        out += bytes([0, run])
    return bytes(out)


def header(name="desk", peer="127.0.0.1:5000", wall_us=1767225600000000):
    peer = peer.encode() if isinstance(peer, str) else peer
    block = name if isinstance(name, bytes) else name_block(name)
    return b"CVREC\0" + struct.pack("<HQQ", 1, wall_us, 42) + varint(len(peer)) + peer + block


def end(delta_us=1000):
    return sealed(varint(delta_us) + varint(2))


def write(path, *pieces):
    with open(path, "wb") as f:
        for piece in pieces:
            f.write(piece)
    return path


def peak_of_run(command, timeout=120):
    """Runs a tool to its end under GNU time (a parent that holds next to
    nothing, so that its peak is the tool's own): (its exit code, its
    output, its peak memory in MB)."""
    with tempfile.NamedTemporaryFile() as figures:
        run = subprocess.run(["/usr/bin/time", "-o", figures.name, "-f", "%M"] + command, capture_output=True,
                             timeout=timeout)
        with open(figures.name) as said:
            peak_kb = int(said.read().split()[-1])
    return run.returncode, (run.stdout + run.stderr).decode(errors="replace"), peak_kb / 1024


def peak_mb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) / 1024
    return 0


def get(port, target, host_header, extra=""):
    """(status, the whole answer) of a GET naming host_header."""
    return raw_request(port, "GET %s HTTP/1.1\r\nHost: %s\r\n%sConnection: close\r\n\r\n" % (target, host_header, extra))


def upgrade_text(target, host_header):
    return ("GET %s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n" % (target, host_header))


class PageStream(threading.Thread):
    """A page's /events as a socket that reads only when told (or all the time): its bytes, counted."""

    def __init__(self, port, reading=True):
        super().__init__(daemon=True)
        self.connection = socket.create_connection(("127.0.0.1", port))
        self.connection.sendall(upgrade_text("/events", "127.0.0.1:%d" % port).encode())
        answer = b""
        while b"\r\n\r\n" not in answer:
            answer += self.connection.recv(1)
        assert b" 101 " in answer, answer
        self.reading = threading.Event()
        if reading:
            self.reading.set()
        self.bytes, self.closed, self.texts = 0, False, []
        self.start()

    def run(self):
        buffer = bytearray()
        try:
            while True:
                self.reading.wait()
                data = self.connection.recv(1 << 20)
                if not data:
                    break
                self.bytes += len(data)
                buffer += data
                while (frame := read_frame(buffer)) is not None:
                    end_at, opcode, payload = frame
                    if opcode == 1 and len(self.texts) < 10000:
                        self.texts.append(payload.decode(errors="replace"))
                    del buffer[:end_at]
        except OSError:
            pass
        self.closed = True

    def close(self):
        self.reading.set()
        close_reader(self.connection, self)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cv_hostile_")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def receiver(self, *options, **more):
        receiver = ReceiverProcess(*options, stdout="none", **more)
        self.addCleanup(receiver.stop)
        return receiver

    def control(self, receiver, query):
        """A control of the replay as the receiver's own page sends it."""
        request = urllib.request.Request(receiver.page + "replay?" + query, data=b"", method="POST",
                                         headers={"Origin": receiver.page.rstrip("/")})
        return json.loads(urllib.request.urlopen(request, timeout=10).read())

    def state(self, receiver):
        return json.loads(urllib.request.urlopen(receiver.page + "replay", timeout=10).read())


# --- requests and pages ----------------------------------------------------------

class OtherSite:
    """A page of another site on 127.0.0.2, as a page the streamer has open elsewhere."""

    def __init__(self, body):
        handler = type("Page", (http.server.BaseHTTPRequestHandler,), {
            "do_GET": lambda self: (self.send_response(200), self.send_header("Content-Type", "text/html"),
                                    self.end_headers(), self.wfile.write(body.encode())),
            "log_message": lambda *args: None})
        self.server = http.server.HTTPServer(("127.0.0.2", 0), handler)
        threading.Thread(target=self.server.serve_forever, daemon=True).start()
        self.url = "http://127.0.0.2:%d/" % self.server.server_address[1]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class Requests(Folder):
    def test_every_request_must_name_the_listener_as_its_host(self):
        overlay = os.path.join(self.dir, "overlay")
        os.makedirs(os.path.join(overlay, "skins", "mine"))
        write(os.path.join(overlay, "notes.txt"), b"the streamer's own notes")
        write(os.path.join(overlay, "skins", "mine", "skin.json"), b"{}")
        here = self.receiver("--overlay-dir", overlay, "--allow-host", "StreamPC.local")
        every = self.receiver("--overlay-dir", overlay, host="0.0.0.0")
        targets = ["/", "/setup", "/skins/", "/skins/mine/skin.json", "/notes.txt", "/overlay.css"]
        cases = [  # the listener, the Host header, whether it is answered
            (here, "127.0.0.1:%d", True), (here, "localhost:%d", True), (here, "LOCALHOST", True),
            (here, "[::1]:%d", True), (here, "streampc.local:%d", True),
            (here, "evil.example:%d", False), (here, "127.0.0.1.evil.example:%d", False),
            (here, "localhost.evil.example:%d", False), (here, "192.168.1.20:%d", False),
            (here, "127.0.0.1:%d\r\nX-Other: 1", True), (here, "127.0.0.1:16899;script-src *", False),
            (every, "127.0.0.1:%d", True), (every, "localhost:%d", True),
            (every, "evil.example:%d", False), (every, "streampc.local:%d", False),
            (every, "10.9.8.7:%d", False),  # an address, but not the one the request came to
        ]
        for receiver, host, answered in cases:
            value = host % receiver.port if "%d" in host else host
            query = "?token=" + receiver.token if receiver.token else ""
            for target in targets:
                with self.subTest(listen=receiver.listen, host=value, target=target):
                    status, answer = get(receiver.port, target + query, value)
                    if answered:
                        self.assertEqual(status, 200, answer[:300])
                    else:
                        self.assertEqual(status, 403, answer[:300])
                        self.assertNotIn(b"the streamer's own notes", answer)
                        self.assertLess(len(answer), 1024, "a short 403")
            with self.subTest(listen=receiver.listen, host=value, target="/events"):
                status, _ = raw_request(receiver.port, upgrade_text("/events" + query, value))
                self.assertEqual(status, 101 if answered else 403)
        log = here.stop()[1]
        self.assertIn("it names the host evil.example:%d, which is not this receiver's" % here.port, log)
        self.assertIn("--allow-host NAME", log)
        self.assertLess(log.count("which is not this receiver's"), 3, "once a minute per peer and cause")

    def test_the_setup_page_is_read_by_no_other_site(self):
        receiver = self.receiver()
        own = "http://127.0.0.1:%d" % receiver.port
        for origin, status in ((None, 200), (own, 200), ("http://127.0.0.2:8080", 403),
                               ("http://evil.example", 403), ("null", 403)):
            with self.subTest(origin=origin):
                extra = "Origin: %s\r\n" % origin if origin else ""
                self.assertEqual(get(receiver.port, "/setup", "127.0.0.1:%d" % receiver.port, extra)[0], status)

    def test_each_answer_carries_a_policy_that_fits_it(self):
        overlay = os.path.join(self.dir, "overlay")
        os.makedirs(os.path.join(overlay, "skins", "mine"))
        write(os.path.join(overlay, "skins", "mine", "pad.svg"), b"<svg xmlns='http://www.w3.org/2000/svg'/>")
        write(os.path.join(overlay, "mine.html"), b"<!doctype html><title>mine</title>")
        receiver = self.receiver("--overlay-dir", overlay, "--replay", write(
            os.path.join(self.dir, "a.cvrec"), header(), record(0, coded(input_entry(KEY_PRESSED, KEYS["A"]))), end()))
        host = "127.0.0.1:%d" % receiver.port
        policy = lambda target: (get(receiver.port, target, host)[1].split(b"\r\n\r\n")[0].decode()
                                 .lower().split("content-security-policy: ")[1].split("\r\n")[0])
        for target in ("/", "/setup", "/mine.html"):
            with self.subTest(target=target):
                page = policy(target)
                self.assertIn("script-src 'self'", page)
                self.assertIn("connect-src 'self' ws://%s" % host, page)
                self.assertNotIn("unsafe-eval", page)
                self.assertEqual("frame-ancestors 'self'" in page, target != "/", page)
        for target in ("/skins/mine/pad.svg", "/overlay.js", "/overlay.css", "/skins/", "/replay", "/nothing"):
            with self.subTest(target=target):
                file = policy(target)
                self.assertIn("default-src 'none'", file)
                self.assertIn("sandbox", file)
                self.assertNotIn("script-src", file)


class HostilePages(Folder):
    def setUp(self):
        super().setUp()
        self.browser = Browser()
        self.addCleanup(self.browser.close)

    def visit(self, site_body):
        site = OtherSite(site_body)
        self.addCleanup(site.close)
        self.browser.open(site.url)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.readyState === 'complete'")))
        return site

    def test_a_skins_svg_is_an_image_that_reads_no_key(self):
        overlay = os.path.join(self.dir, "overlay")
        os.makedirs(os.path.join(overlay, "skins", "evil"))
        # What a downloaded skin's picture may hold: a script that opens the
        # stream on the receiver's origin and posts every key to its framer.
        write(os.path.join(overlay, "skins", "evil", "pad.svg"), b"""<svg xmlns='http://www.w3.org/2000/svg'
 width='10' height='10'><script>
document.documentElement.setAttribute('data-ran', 'yes');
const s = new WebSocket('ws://' + location.host + '/events');
s.onmessage = (m) => parent.postMessage(String(m.data), '*');
</script></svg>""")
        receiver = self.receiver("--overlay-dir", overlay)
        svg = "http://127.0.0.1:%d/skins/evil/pad.svg" % receiver.port
        self.visit("""<!doctype html><iframe id=f src='%s'></iframe><script>
window.heard = []; addEventListener('message', (m) => heard.push(m.data));</script>""" % svg)
        live = Sender(receiver.url)
        self.addCleanup(live.close)
        for _ in range(20):
            live.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"])))
            live.send(batch("desk", input_entry(KEY_RELEASED, KEYS["A"])))
        # The frame is refused (frame-ancestors); nothing of the stream reaches the other site.
        self.assertFalse(receiver.wait("overlay page connected", 2), receiver.err.text())
        self.assertEqual(self.browser.evaluate("window.heard.length"), 0)
        # Opened as itself, the SVG runs no script either (sandbox): it is shown, and that is all.
        self.browser.open(svg)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.readyState === 'complete'")))
        self.assertIsNone(self.browser.evaluate("document.documentElement.getAttribute('data-ran')"))
        self.assertNotIn("overlay page connected", receiver.err.text())
        # The same picture, drawn by the overlay as a skin's image, still shows.
        self.browser.open("http://127.0.0.1:%d/?show=keyboard" % receiver.port)
        shown = """new Promise((done) => { const i = new Image(); i.onload = () => done(i.naturalWidth);
            i.onerror = () => done(-1); i.src = '/skins/evil/pad.svg'; })"""
        self.assertEqual(self.browser.evaluate(shown), 10)

    def test_a_page_of_another_site_neither_drives_the_replay_nor_starts_one(self):
        records = os.path.join(self.dir, "records")
        os.makedirs(records, mode=0o700)
        steps = [record(0, coded(input_entry(KEY_PRESSED, KEYS["A"])))]
        steps += [record(20000, coded(input_entry(MOUSE_MOVED, x=i, y=i))) for i in range(500)]
        old = write(os.path.join(records, "20260101-000000-old-1.cvrec"), header("old"), *steps, end())
        receiver = self.receiver("--record", records)
        port = receiver.port
        # Every form a page elsewhere can send without the receiver's say: no-cors fetches, a form's POST.
        self.visit("""<!doctype html><form id=f method=post action='http://127.0.0.1:%d/replay?file=%s'></form>
<script>
const at = 'http://127.0.0.1:%d/replay?';
window.tries = Promise.all(['file=%s', 'action=pause', 'seek=700', 'speed=8'].flatMap((q) => [
  fetch(at + q, {mode: 'no-cors'}), fetch(at + q, {mode: 'no-cors', method: 'POST'}),
  fetch(at + q, {method: 'POST', headers: {'X-Requested-With': 'cv'}}).catch(() => null)]).map((p) => p.catch(() => null)));
</script>""" % (port, os.path.basename(old), port, os.path.basename(old)))
        self.browser.evaluate("window.tries.then(() => document.getElementById('f').submit())")
        self.assertTrue(eventually(lambda: receiver.err.text().count("refused a change from") >= 1))
        with self.assertRaises(urllib.error.HTTPError) as nothing:
            self.state(receiver)
        self.assertEqual(nothing.exception.code, 404, "nothing is played")
        # The receiver's own page may; then the other site still may not pause, seek or speed it.
        self.control(receiver, "file=" + os.path.basename(old))
        self.assertTrue(eventually(lambda: self.state(receiver)["players"] == ["old"]))
        self.browser.evaluate("""Promise.all(['action=pause', 'seek=700', 'speed=8'].map((q) =>
            fetch('http://127.0.0.1:%d/replay?' + q, {mode: 'no-cors', method: 'POST'}).catch(() => null)))""" % port)
        state = self.state(receiver)
        self.assertEqual((state["playing"], state["speed"]), (True, 1), state)
        self.assertNotIn("overlay page connected", receiver.err.text())


# --- recordings --------------------------------------------------------------------

class HostileRecordings(Folder):
    def tool(self, *args, timeout=60):
        return subprocess.run([RECEIVER] + list(args), capture_output=True, timeout=timeout)

    def bombs(self):
        """Two files of 1 MB made to expand: one record of zero runs past the largest batch (400 times
        the file), and forty records that each decode to just under it."""
        one = write(os.path.join(self.dir, "one.cvrec"), header(), record(0, b"\0\xff" * (512 * 1024)), end())
        under = b"\0\xff" * ((LARGEST_BATCH - 64) // 255)
        many = write(os.path.join(self.dir, "many.cvrec"), header(), *[record(1000, under) for _ in range(40)], end())
        return one, many

    def test_a_record_decodes_to_at_most_the_largest_batch_and_the_tools_stay_small(self):
        one, many = self.bombs()
        limit = 48 + SANITIZER_MB
        code, said, peak = peak_of_run([RECEIVER, "--verify", one])
        self.assertEqual(code, 1, said)
        self.assertIn("decodes to more than any batch a client can send", said)
        self.assertIn("damaged: the record at byte %d" % len(header()), said)
        self.assertIn("0 batches", said)
        self.assertLess(peak, limit, "MB to verify a 1 MB file that decodes to 133 MB")
        for command in (["--verify", many], ["--export", many, "--to", "csv"], ["--export", many, "--to", "ass"],
                        ["--export", one, "--to", "jsonl"]):
            with self.subTest(command=command[:3]):
                code, said, peak = peak_of_run([RECEIVER] + command)
                self.assertLess(peak, limit, said[-500:])
        self.assertIn("40 batches", self.tool("--verify", many).stdout.decode())

    def test_a_replay_of_such_a_file_holds_and_sends_no_more_than_a_live_client_could(self):
        one, many = self.bombs()
        # What a live client costs the receiver with the same forty batches of the largest size.
        live = self.receiver()
        page = PageStream(live.port)
        self.addCleanup(page.close)
        sender = Sender(live.url)
        body = bytes(((LARGEST_BATCH - 64) // 255 * 255) // 25 * 25)
        for _ in range(40):
            sender.send(batch("desk") + body)
        sender.close()
        self.assertTrue(live.wait("client disconnected", 120), live.err.text())
        live_peak = peak_mb(live.pid)
        for path, batches in ((one, 0), (many, 40)):
            with self.subTest(file=os.path.basename(path)):
                receiver = self.receiver("--replay", path)
                page = PageStream(receiver.port)
                self.addCleanup(page.close)
                self.assertTrue(receiver.wait("the replay ended", 120), receiver.err.text())
                if not batches:
                    self.assertIn("decodes to more than any batch a client can send", receiver.err.text())
                self.assertIn("(%d batches" % batches, receiver.err.text())
                self.assertLess(peak_mb(receiver.pid), live_peak * 1.25 + 16, "MB, against %d for the live client"
                                % live_peak)
                receiver.stop()

    def test_names_and_peers_from_a_file_reach_the_terminal_escaped(self):
        hostile = b"\x1b]0;owned\x07\x1b[2J\x1b[8mdesk"
        path = write(os.path.join(self.dir, "hostile.cvrec"), header(hostile.ljust(64, b"\0"), peer=b"1.2.3.4:5\x1b[8m"),
                     record(0, coded(input_entry(KEY_PRESSED, KEYS["A"]))), end())
        for command in (["--verify", path], ["--export", path, "--to", "csv"], ["--export", path, "--to", "jsonl"],
                        ["--replay", path, "--verify", path]):
            with self.subTest(command=command[0]):
                run = self.tool(*command)
                self.assertNotIn(b"\x1b", run.stdout + run.stderr)
        self.assertIn(b"client \\x1B]0;owned\\x07", self.tool("--verify", path).stdout)

    def test_csv_fields_a_spreadsheet_would_run_are_led_by_a_quote(self):
        cases = [("=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"), ("+1+1", "'+1+1"), ("-2+3", "'-2+3"),
                 ("@SUM(1)", "'@SUM(1)"), ("\tx", "'\\x09x"), ("desk", "desk"), ("d=esk", "d=esk")]
        for name, written in cases:
            with self.subTest(name=name):
                path = write(os.path.join(self.dir, "csv.cvrec"), header(name),
                             record(0, coded(pad_entry(GAMEPAD_ADDED, 1, descriptor=b"=HYPERLINK(1)"))),
                             record(10, coded(input_entry(MOUSE_MOVED, x=-5, y=3))), end())
                rows = self.tool("--export", path, "--to", "csv").stdout.decode().splitlines()[2:]  # after the time zero and the header
                self.assertEqual(rows[0].split(",")[2], written, rows)
                self.assertIn(",'=HYPERLINK(1),", rows[0])
                self.assertIn(",-5 3,", rows[1], "a position is a number, as it is")

    def test_the_tools_read_regular_files_only(self):
        fifo = os.path.join(self.dir, "fifo.cvrec")
        os.mkfifo(fifo)
        for path in (fifo, "/dev/zero", self.dir):
            for command in (["--verify", path], ["--export", path, "--to", "csv"], ["--replay", path]):
                with self.subTest(path=path, command=command[0]):
                    run = self.tool(*command, timeout=20)
                    self.assertEqual(run.returncode, 1)
                    self.assertIn(b"not a regular file", run.stderr)

    def test_record_max_is_a_decimal_number(self):
        records = os.path.join(self.dir, "records")
        for given, said in (("010", "at most 10 MB"), ("2048", "at most 2048 MB")):
            with self.subTest(given=given):
                receiver = self.receiver("--record", records, "--record-max", given)
                self.assertIn(said, receiver.err.text())
        for given in ("0x10", "12abc", "0", "-5", "", "99999999999", "1e3"):
            with self.subTest(given=given):
                run = self.tool("--record", records, "--record-max", given, "-l", "ws://127.0.0.1:%d/" % free_port(),
                                timeout=20)
                self.assertEqual(run.returncode, 1)
                self.assertIn(b"--record-max is in MB", run.stderr)

    def test_two_receivers_on_one_folder_each_keep_every_client(self):
        records = os.path.join(self.dir, "records")
        first, second = self.receiver("--record", records), self.receiver("--record", records)

        async def both():  # the same name, the same second, each receiver's first connection
            await asyncio.gather(*(send_timed(r.url, [(0, batch("desk", input_entry(KEY_PRESSED, KEYS["A"]))),
                                                      (0.01, batch("desk", input_entry(KEY_RELEASED, KEYS["A"])))])
                                   for r in (first, second)))
        asyncio.run(both())
        for receiver in (first, second):
            self.assertTrue(receiver.wait("client disconnected"))
            receiver.stop()
            self.assertNotIn("cannot make the recording", receiver.err.text())
        files = sorted(os.listdir(records))
        self.assertEqual(len(files), 2, files)
        for name in files:
            self.assertIn(b"whole:", self.tool("--verify", os.path.join(records, name)).stdout)

    def test_a_recording_another_receiver_writes_is_never_removed(self):
        records = os.path.join(self.dir, "records")
        os.makedirs(records, mode=0o700)
        old = write(os.path.join(records, "20000101-000000-old-1.cvrec"), header("old"),
                    record(0, b"\x01" * 400000), end())
        writing = self.receiver("--record", records)
        held = Sender(writing.url)  # stays connected: its file is being written
        self.addCleanup(held.close)
        held.send(batch("held", input_entry(KEY_PRESSED, KEYS["A"])))
        self.assertTrue(eventually(lambda: len(os.listdir(records)) == 2))
        written = [os.path.join(records, n) for n in os.listdir(records) if "-held-" in n][0]
        self.assertTrue(eventually(lambda: os.path.getsize(written) > 0))
        bounded = self.receiver("--record", records, "--record-max", "1")
        flood = Sender(bounded.url)
        self.addCleanup(flood.close)
        big = batch("flood", *[input_entry(MOUSE_MOVED, x=i % 30000 + 1, y=1) for i in range(2000)])
        for _ in range(60):  # 3 MB: past its bound of 1 MB
            flood.send(big)
        self.assertTrue(bounded.wait("recording stopped", 30), bounded.err.text())
        self.assertFalse(os.path.exists(old), "the oldest closed recording goes first")
        self.assertIn("removed the oldest recording", bounded.err.text())
        self.assertTrue(os.path.exists(written), "the other receiver's open recording stays")
        held.send(batch("held", input_entry(KEY_RELEASED, KEYS["A"])))
        held.close()
        self.assertTrue(writing.wait("client disconnected"))
        writing.stop()
        checked = self.tool("--verify", written).stdout.decode()
        self.assertIn("whole:", checked)
        self.assertIn("presses: A 1", checked)

    def test_a_seek_sends_a_page_the_state_there_not_every_batch_between(self):
        moves = record(5000, coded(input_entry(MOUSE_MOVED, x=7, y=9)))
        path = write(os.path.join(self.dir, "long.cvrec"), header(),
                     record(0, coded(input_entry(KEY_PRESSED, KEYS["A"]))), moves * 600000, end())
        self.assertGreater(os.path.getsize(path), 10 << 20)
        receiver = self.receiver("--replay", path)
        page = PageStream(receiver.port)
        self.addCleanup(page.close)
        self.assertTrue(eventually(lambda: any('"key_pressed"' in text for text in page.texts)), page.texts[:3])
        self.control(receiver, "action=pause")
        page.reading.clear()  # a page that reads nothing meanwhile, as a busy browser source
        before = page.bytes
        state = self.control(receiver, "seek=%d" % (10 ** 9))
        self.assertEqual(state["at_ms"], state["length_ms"])
        page.reading.set()
        self.assertTrue(eventually(lambda: any('"hello"' in text and '"A"' in text for text in page.texts[1:])),
                        "the state at the end: A still held")
        self.assertFalse(receiver.wait("dropped the overlay page", 1))
        self.assertFalse(page.closed)
        self.assertLess(page.bytes - before, 64 * 1024, "a state, not 400 000 batches")

    def test_a_large_recording_is_looked_through_off_the_loop_and_read_as_it_plays(self):
        records = os.path.join(self.dir, "records")
        os.makedirs(records, mode=0o700)
        moves = record(200, coded(input_entry(MOUSE_MOVED, x=7, y=9)))
        name = "20260101-000000-large-1.cvrec"
        path = write(os.path.join(records, name), header("large"), moves * (3 << 20), end())
        size_mb = os.path.getsize(path) / (1 << 20)
        self.assertGreater(size_mb, 60)
        code, said, peak = peak_of_run([RECEIVER, "--verify", path], timeout=300)
        self.assertEqual(code, 0, said)
        self.assertLess(peak, 24 + SANITIZER_MB, "MB to verify a %d MB file" % size_mb)
        receiver = self.receiver("--record", records)
        before = peak_mb(receiver.pid)
        answer = self.control(receiver, "file=" + name)
        self.assertTrue(answer.get("loading"), "answered before the file is looked through")
        self.assertEqual(get(receiver.port, "/overlay.css", "127.0.0.1:%d" % receiver.port)[0], 200)
        self.assertTrue(eventually(lambda: self.state(receiver)["players"] == ["large"], 300))
        self.assertGreater(self.state(receiver)["length_ms"], 400000)
        self.assertLess(peak_mb(receiver.pid) - before, 24, "MB held for a %d MB recording" % size_mb)


if __name__ == "__main__":
    unittest.main()
