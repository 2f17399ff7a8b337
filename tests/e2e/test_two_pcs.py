"""Two machines: the streaming PC is the suite's own private network namespace
(the receiver runs there), the gaming PC a namespace this suite makes (the
client runs there), a veth pair between them on addresses of the suite's own.
Beyond loopback, the receiver wants its token from every peer."""
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest

from browser import Browser
from programs import Client, XServer
from receiver import RECEIVER, ReceiverProcess
from processes import eventually, free_port, kill
from wire import KEY_PRESSED, KEYS, batch, input_entry

STREAMING, GAMING = "10.213.0.1", "10.213.0.2"
UPGRADE = """
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5)
s.sendall(("GET %s HTTP/1.1\\r\\nHost: %s\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n" % (sys.argv[3], (("[%s]" % sys.argv[1] if ":" in sys.argv[1] else sys.argv[1]) + ":" + sys.argv[2]))).encode())
print(s.recv(4096).split(b"\\r\\n")[0].decode())
"""
SEND = """
import socket, sys
from wire import masked_frame_header  # PYTHONPATH, as the suite has it
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5)
s.sendall(("GET %s HTTP/1.1\\r\\nHost: %s\\r\\nUpgrade: websocket\\r\\nConnection: Upgrade\\r\\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\\r\\nSec-WebSocket-Version: 13\\r\\n\\r\\n" % (sys.argv[3], (("[%s]" % sys.argv[1] if ":" in sys.argv[1] else sys.argv[1]) + ":" + sys.argv[2]))).encode())
answer = b""
while b"\\r\\n\\r\\n" not in answer:
    answer += s.recv(1)
message = bytes.fromhex(sys.stdin.read())
s.sendall(masked_frame_header(2, len(message)) + message)
s.recv(1)  # until the receiver closes: the test stops this one
"""


HOLD = """
import resource, socket, sys
resource.setrlimit(resource.RLIMIT_NOFILE, (4096, 4096))
held = []
for _ in range(int(sys.argv[3])):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 1024)  # a small window, never read
    try:
        s.connect((sys.argv[1], int(sys.argv[2])))
        s.sendall(("GET /overlay.js HTTP/1.1\\r\\nHost: %s\\r\\n\\r\\n" % (("[%s]" % sys.argv[1] if ":" in sys.argv[1] else sys.argv[1]) + ":" + sys.argv[2])).encode())
    except OSError:
        pass
    held.append(s)
print("held", flush=True)
sys.stdin.read()  # until the test is done with it
"""
def accept_queue(port):
    """The connections the kernel holds for the receiver on port, not yet accepted."""
    listed = subprocess.run(["ss", "-Hltn", "sport = :%d" % port], capture_output=True, text=True, timeout=10).stdout
    return sum(int(line.split()[1]) for line in listed.splitlines())


GET = """
import socket, sys
s = socket.create_connection((sys.argv[1], int(sys.argv[2])), timeout=5)
s.sendall(("GET %s HTTP/1.1\\r\\nHost: %s\\r\\n%s\\r\\n" % (sys.argv[3], (("[%s]" % sys.argv[1] if ":" in sys.argv[1] else sys.argv[1]) + ":" + sys.argv[2]), sys.argv[4])).encode())
answer = b""
while data := s.recv(65536):
    answer += data
head, _, body = answer.partition(b"\\r\\n\\r\\n")
print(head.split()[1].decode(), len(body), "cv_token=" in head.decode())
"""


class GamingPc:
    """A network namespace with a veth pair to this one."""

    def __init__(self):
        self.name = "cv-gaming-%d" % os.getpid()
        # Into its network alone (ip netns exec would also remount /sys).
        self.prefix = ["nsenter", "--net=/run/netns/" + self.name, "--"]
        for command in (["ip", "netns", "add", self.name],
                        ["ip", "link", "add", "cv_stream", "type", "veth", "peer", "name", "cv_game"],
                        ["ip", "link", "set", "cv_game", "netns", self.name],
                        ["ip", "addr", "add", STREAMING + "/24", "dev", "cv_stream"],
                        ["ip", "link", "set", "cv_stream", "up"],
                        ["ip", "-n", self.name, "addr", "add", GAMING + "/24", "dev", "cv_game"],
                        ["ip", "-n", self.name, "link", "set", "cv_game", "up"],
                        ["ip", "-n", self.name, "link", "set", "lo", "up"]):
            subprocess.run(command, check=True)

    def run(self, *command, **how):
        return subprocess.run(self.prefix + list(command), capture_output=True, text=True, timeout=20, **how)

    def close(self):
        subprocess.run(["ip", "link", "delete", "cv_stream"], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "netns", "delete", self.name], stderr=subprocess.DEVNULL)


class Sniffer:
    """Every byte that crosses a network interface, read from a packet socket."""

    def __init__(self, interface):
        self.socket = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(3))  # ETH_P_ALL
        self.socket.bind((interface, 0))
        self.socket.settimeout(0.1)
        self.seen = bytearray()
        self.running = True
        self.thread = threading.Thread(target=self._read, daemon=True)
        self.thread.start()

    def _read(self):
        while self.running:
            try:
                self.seen += self.socket.recv(65536)
            except socket.timeout:
                pass

    def close(self):
        self.running = False
        self.thread.join(5)
        self.socket.close()
        return bytes(self.seen)


def wait_line(lines, text, timeout=10, client=None):
    """Until one of lines (processes.Lines) holds text; with client, also
    until that client ends. Fails the test with what was said otherwise."""
    if eventually(lambda: lines.has(text) or (client and client.process.poll() is not None), timeout) \
            and lines.has(text):
        return True
    said = "".join(client.lines + client.errors) if client else ""
    raise AssertionError("no line with %r in %s%s" % (text, lines.text(), said))


class TwoPcs(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("making network namespaces needs root")
        # The gaming PC has no display of its own here: its client reads the
        # pad through SDL's offscreen driver, as on a console. (An X server
        # reached across the namespaces through its socket file was tried:
        # SDL's connection to it broke now and then while SDL started.)
        cls.gaming = GamingPc()

    @classmethod
    def tearDownClass(cls):
        cls.gaming.close()

    def setUp(self):
        self.state = tempfile.mkdtemp(prefix="cv_two_pcs_")
        self.addCleanup(shutil.rmtree, self.state, True)

    def receiver(self, listen_host=STREAMING, scheme="ws", also=(), port=None):
        """cv_receiver --json on the streaming PC, its token and certificate
        kept in files of the test's (its state directory)."""
        receiver = ReceiverProcess(*also, host=listen_host, scheme=scheme, port=port, json=True, state=self.state)
        self.addCleanup(receiver.stop)
        return receiver

    def test_the_token_is_printed_once_kept_for_the_user_alone_and_kept_across_runs(self):
        first = self.receiver()
        log = first.stop()[1]
        lines = [line for line in log.splitlines() if first.token in line]
        self.assertEqual(len(lines), 1, log)
        self.assertRegex(first.token, r"^[0-9a-f]{32}$")
        self.assertIn("cv_client -a ws://%s:%d/%s" % (STREAMING, first.port, first.token), lines[0])
        self.assertIn("http://%s:%d/?token=%s" % (STREAMING, first.port, first.token), lines[0])
        self.assertEqual(os.stat(first.token_file).st_mode & 0o777, 0o600)
        second = self.receiver()
        self.assertEqual(second.token, first.token)
        second.stop()
        ReceiverProcess("--new-token", host=STREAMING, state=self.state, token_file=first.token_file,
                        stdout="none").stop()
        with open(first.token_file) as f:
            self.assertNotEqual(f.read().strip(), first.token)

    def client(self, receiver, path, scheme="ws", name="gaming", pad=True, **env):
        """The client on the gaming PC, -g; with pad, its virtual pad plays
        (a client that is to be refused needs none: it never captures)."""
        env = dict({k: v for k, v in os.environ.items() if k != "DISPLAY"}, CV_TEST_PAD_STEP_MS="100", **env)
        return Client(["-a", "%s://%s:%d%s" % (scheme, STREAMING, receiver.port, path), "-n", name, "-g"],
                      preload_pad=pad, prefix=self.gaming.prefix, env=env)

    def test_over_wss_nothing_on_the_wire_reads_as_the_input_and_the_certificate_must_be_trusted(self):
        # The client's name, in every batch, stands for what is typed.
        secret = "typed-secret-%d" % os.getpid()
        for scheme in ("ws", "wss"):
            with self.subTest(scheme=scheme):
                receiver = self.receiver(scheme=scheme)
                sniffer = Sniffer("cv_stream")
                trust = {}
                if scheme == "wss":
                    found = re.search(r"SSL_CERT_FILE=(\S+)", receiver.err.text())
                    self.assertTrue(found, receiver.err.text())
                    self.assertRegex(receiver.err.text(), r"SHA-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}")
                    trust = {"SSL_CERT_FILE": found.group(1)}
                client = self.client(receiver, "/" + receiver.token, scheme=scheme, name=secret, **trust)
                wait_line(receiver.out, '"event":"gamepad_button_down"', timeout=20, client=client)
                client.process.send_signal(signal.SIGINT)
                self.assertEqual(client.finish()[0], 0)
                seen = sniffer.close()
                self.assertGreater(len(seen), 1000)
                # Over ws:// the upgrade, with its token, reads as it is (the
                # client's frames are masked, but with a key they carry).
                plain = scheme == "ws"
                self.assertEqual(receiver.token.encode() in seen, plain, "the token on the wire")
                self.assertEqual(b"Upgrade: websocket" in seen, plain, "the upgrade on the wire")
                if not plain:
                    self.assertNotIn(secret.encode(), seen, "the name on the wire")
                if scheme == "wss":
                    code, out, err = self.client(receiver, "/" + receiver.token, scheme=scheme, pad=False).finish(20)
                    self.assertEqual(code, 5, out + err)
                    self.assertIn("the TLS handshake failed: the server's certificate is not trusted", out)
                    wait_line(receiver.err, "the TLS handshake failed (a client that does not trust")
                receiver.stop()

    def test_the_client_on_the_gaming_pc_streams_with_the_token_and_is_refused_without(self):
        receiver = self.receiver()
        client = self.client(receiver, "/" + receiver.token)
        wait_line(receiver.out, '"event":"gamepad_added"', timeout=20, client=client)
        self.assertTrue(any('"client":"gaming"' in line for line in receiver.out.lines))
        client.process.send_signal(signal.SIGINT)
        self.assertEqual(client.finish()[0], 0)
        # One line per peer and cause a minute: the second wrong token is not said again.
        for path, why, said in (("/", "it carries no token", 1), ("/" + "0" * 32, "its token is wrong", 1),
                                ("/?token=" + receiver.token[:-1] + "x", "its token is wrong", 0)):
            with self.subTest(path=path):
                before = receiver.err.text().count("refused a WebSocket")
                code, out, err = self.client(receiver, path, pad=False).finish(20)
                self.assertEqual(code, 5, out + err)
                self.assertIn("the server refused the WebSocket upgrade with 403 Forbidden (a cv_receiver on another "
                              "machine wants the token it printed", out)
                wait_line(receiver.err, why)
                self.assertEqual(receiver.err.text().count("refused a WebSocket"), before + said)
        self.assertNotIn(receiver.token, receiver.err.text().split("\n", 2)[2], "the token is shown once")

    def test_the_page_stream_needs_the_token_beyond_loopback(self):
        receiver = self.receiver(listen_host="0.0.0.0")
        status = lambda prefix, host, target: subprocess.run(
            prefix + ["/usr/bin/python3", "-c", UPGRADE, host, str(receiver.port), target],
            capture_output=True, text=True, timeout=20).stdout.strip()
        remote = self.gaming.prefix
        self.assertIn(" 403 ", status(remote, STREAMING, "/events") + " ")
        self.assertIn(" 403 ", status(remote, STREAMING, "/events?token=" + "f" * 32) + " ")
        self.assertIn(" 101 ", status(remote, STREAMING, "/events?token=" + receiver.token) + " ")
        self.assertIn(" 101 ", status([], "127.0.0.1", "/events") + " ", "loopback needs no token")
        self.assertIn(" 101 ", status([], "127.0.0.1", "/") + " ")

    def test_a_peer_without_the_token_gets_a_short_403_and_cannot_hold_the_receiver(self):
        receiver = self.receiver()
        get = lambda target, headers="": self.gaming.run("/usr/bin/python3", "-c", GET, STREAMING, str(receiver.port),
                                                         target, headers).stdout.split()
        # Nothing but a short 403 without the token, the page and its files
        # included: a page's says so on a plate a browser source shows.
        for target, most in (("/", 300), ("/overlay.js", 64), ("/index.html", 300), ("/setup", 300),
                             ("/nothing", 64)):
            with self.subTest(target=target):
                status, size, cookie = get(target)
                self.assertEqual((status, cookie), ("403", "False"))
                self.assertLess(int(size), most)
        # With it the page is served, and gives its files the cookie that carries it.
        status, size, cookie = get("/?token=" + receiver.token)
        self.assertEqual((status, cookie), ("200", "True"))
        self.assertEqual(get("/overlay.js", "Cookie: cv_token=%s\r\n" % receiver.token)[0], "200")
        self.assertEqual(get("/overlay.js", "Cookie: cv_token=%s\r\n" % ("0" * 32))[0], "403")
        # A peer opening far more requests than descriptors, reading none.
        holder = subprocess.Popen(self.gaming.prefix + ["/usr/bin/python3", "-c", HOLD, STREAMING,
                                                        str(receiver.port), "1100"],
                                  stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        self.addCleanup(kill, holder)
        self.assertEqual(holder.stdout.readline().strip(), "held")
        descriptors = len(os.listdir("/proc/%d/fd" % receiver.process.pid))
        self.assertLess(descriptors, 100, "what the peer holds of the receiver's descriptors")
        # Its connections taken (a slow receiver, under a sanitizer on two
        # cores, may still be working through the kernel's queue of them,
        # in which a new connection waits its turn past the client's window).
        self.assertTrue(eventually(lambda: accept_queue(receiver.port) == 0, timeout=60), accept_queue(receiver.port))
        # Token holders still connect and stream while it holds on.
        client = self.client(receiver, "/" + receiver.token)
        wait_line(receiver.out, '"event":"gamepad_added"', timeout=20, client=client)
        client.process.send_signal(signal.SIGINT)
        self.assertEqual(client.finish()[0], 0)
        holder.stdin.close()
        holder.wait(10)
        # One line per peer and cause, the rest counted: not a line per request.
        log = receiver.err.text()
        self.assertLess(log.count("error: refused a request from %s" % GAMING), 3, log[-3000:])

    def test_the_page_from_the_streaming_pcs_address_shows_the_gaming_pcs_input(self):
        receiver = self.receiver()
        browser = Browser()
        self.addCleanup(browser.close)
        browser.open("http://%s:%d/?token=%s&show=keyboard" % (STREAMING, receiver.port, receiver.token))
        wait_line(receiver.err, "overlay page connected")
        sender = subprocess.Popen(self.gaming.prefix + ["/usr/bin/python3", "-c", SEND, STREAMING,
                                                        str(receiver.port), "/" + receiver.token],
                                  stdin=subprocess.PIPE, text=True)
        self.addCleanup(sender.kill)
        sender.stdin.write(batch("gaming", input_entry(KEY_PRESSED, KEYS["W"])).hex())
        sender.stdin.close()
        lit = "document.querySelector('.key[data-key=\"W\"]')?.classList.contains('down') === true"
        self.assertTrue(eventually(lambda: browser.evaluate(lit)), receiver.err.text())

    def test_one_receiver_takes_the_client_over_wss_and_the_browser_source_on_loopback(self):
        page_port = free_port()
        receiver = self.receiver(scheme="wss", also=["-l", "ws://127.0.0.1:%d/" % page_port])
        log = receiver.err.text()
        self.assertIn("info: listening on ws://127.0.0.1:%d/; the overlay page is at http://127.0.0.1:%d/" %
                      (page_port, page_port), log)
        self.assertNotIn("a browser source takes no self-signed certificate", log, "a plain page is at hand")
        browser = Browser()
        self.addCleanup(browser.close)
        browser.open("http://127.0.0.1:%d/?show=gamepad" % page_port)
        wait_line(receiver.err, "overlay page connected")
        # The command the receiver printed for the gaming PC, run there as it
        # is pasted, in a folder the certificate was copied to (its pad
        # alone: the gaming PC here has no display for -k -m).
        printed = re.search(r"on the gaming PC, SSL_CERT_FILE=(\S+) cv_client -a (\S+) -n NAME -k -m -g "
                            r"\(the certificate \S+ copied beside it; in PowerShell, \$env:SSL_CERT_FILE=", log)
        self.assertTrue(printed, log)
        name, address = printed.groups()
        self.assertEqual(address, "wss://%s:%d/%s" % (STREAMING, receiver.port, receiver.token))
        self.assertNotIn("https://", log.split("other machines need the token")[1], "no page that would not load")
        copied = tempfile.mkdtemp(prefix="cv_gaming_pc_")
        self.addCleanup(shutil.rmtree, copied, True)
        shutil.copy(re.search(r"a client trusts it with SSL_CERT_FILE=(\S+)", log).group(1), os.path.join(copied, name))
        env = dict({k: v for k, v in os.environ.items() if k not in ("DISPLAY", "SSL_CERT_FILE")},
                   CV_TEST_PAD_STEP_MS="100")
        client = Client(["-a", address, "-n", "gaming", "-g"], preload_pad=True, env=env,
                        prefix=self.gaming.prefix + ["env", "-C", copied, "SSL_CERT_FILE=" + name])
        self.addCleanup(kill, client.process)
        drawn = "document.querySelector('.pad') !== null"
        eventually(lambda: browser.evaluate(drawn) or client.process.poll() is not None, timeout=20)
        self.assertTrue(browser.evaluate(drawn), "".join(receiver.err.lines + client.lines))
        client.process.send_signal(signal.SIGINT)
        self.assertEqual(client.finish()[0], 0)

    def test_a_page_whose_token_was_made_anew_says_so(self):
        receiver = self.receiver()
        browser = Browser()
        self.addCleanup(browser.close)
        browser.open("http://%s:%d/?token=%s&show=keyboard" % (STREAMING, receiver.port, receiver.token))
        wait_line(receiver.err, "overlay page connected")
        receiver.stop()
        renewed = self.receiver(port=receiver.port, also=["--new-token"])
        self.assertNotEqual(renewed.token, receiver.token)
        said = "The receiver refused this page's token"
        eventually(lambda: said in browser.evaluate("document.title"), timeout=20)
        self.assertIn(said, browser.evaluate("document.title"))
        self.assertIn(said, browser.evaluate("document.getElementById('status').textContent"))
        self.assertNotIn("went away", browser.evaluate("document.title"))
        # Without any token, the page itself says what it needs.
        browser.open("http://%s:%d/?show=keyboard" % (STREAMING, renewed.port))
        eventually(lambda: "needs its token" in browser.evaluate("document.title"))
        self.assertEqual(browser.evaluate("document.title"), "cv_receiver needs its token")

    def test_each_failure_to_connect_names_the_address_and_why(self):
        plain = self.receiver()
        tls = self.receiver(scheme="wss")
        nothing = free_port()
        dropped = free_port()
        table = "cv-test-%d" % os.getpid()
        self.gaming.run("nft", "add", "table", "inet", table, check=True)
        self.addCleanup(self.gaming.run, "nft", "delete", "table", "inet", table)
        self.gaming.run("nft", "add chain inet %s out { type filter hook output priority 0 ; }" % table, check=True)
        self.gaming.run("nft", "add rule inet %s out ip daddr %s tcp dport %d drop" % (table, STREAMING, dropped),
                        check=True)
        hosts = os.path.join(self.state, "hosts")
        with open(hosts, "w") as f:
            f.write("127.0.0.1 localhost\n127.0.1.1 streaming-pc\n")
        # The gaming PC's own name for the streaming PC, as the receiver once printed it.
        named = self.gaming.prefix + ["unshare", "--mount", "--", "sh", "-c", 'mount --bind "$0" /etc/hosts && '
                                      'exec "$@"', hosts]
        at = "%s:%d" % (STREAMING, nothing)
        cases = [
            ("ws://%s/" % at, None, "nothing listens on %s: is cv_receiver running there, with -l "
             "ws://0.0.0.0:%d/?" % (at, nothing)),
            ("ws://%s/" % STREAMING, None, "nothing listens on %s:80: is cv_receiver running there, with -l "
             "ws://0.0.0.0:80/? (the address names no port, so ws:// means 80; cv_receiver listens on 16899 "
             "unless told otherwise: ws://%s:16899/)" % (STREAMING, STREAMING)),
            ("ws://%s:%d/" % (STREAMING, dropped), None, "no answer from %s:%d within 100 ms: a firewall that "
             "drops the connection" % (STREAMING, dropped)),
            ("ws://10.214.0.9:16899/", None, "no route to 10.214.0.9 from this machine"),
            ("ws://%s:%d/%s" % (STREAMING, tls.port, tls.token), None, "%s:%d ended the connection without "
             "answering the WebSocket upgrade: the server speaks TLS: use wss://" % (STREAMING, tls.port)),
            ("wss://%s:%d/%s" % (STREAMING, plain.port, plain.token), None, "%s:%d ended the TLS handshake: the "
             "server does not speak TLS: use ws://" % (STREAMING, plain.port)),
            ("ws://streaming-pc:%d/%s" % (plain.port, plain.token), named, "nothing listens on 127.0.1.1:%d: is "
             "cv_receiver running on this machine, with -l ws://127.0.0.1:%d/? (streaming-pc is this machine's "
             "own name: here it resolves to 127.0.1.1; for a receiver on another machine, use that machine's "
             "address, as its cv_receiver prints it)" % (plain.port, plain.port)),
        ]
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        for url, prefix, said in cases:
            with self.subTest(url=url):
                code, out, err = Client(["-a", url, "-n", "gaming", "-g"], prefix=prefix or self.gaming.prefix,
                                        env=env).finish(20)
                self.assertEqual(code, 5, out + err)
                errors = [line for line in out.splitlines() if line.startswith("error: ")]
                self.assertEqual(errors[-1], "error: Failed to connect to server", out)
                self.assertTrue(errors[-2].startswith("error: " + said), out)
                self.assertTrue(out.endswith("info: network stopped\n"), out)


class QuickStart(unittest.TestCase):
    """The README's one-PC quick start, its commands as written (in this
    suite's own network, where its fixed port is free)."""

    def test_the_readmes_one_pc_commands_run_as_written(self):
        import shlex
        with open(os.path.join(os.path.dirname(__file__), "..", "..", "README.md")) as f:
            readme = f.read()
        block = readme.split("### One PC")[1].split("```sh\n")[1].split("```")[0]
        receiver_line, client_line = block.strip().splitlines()
        self.assertEqual(shlex.split(receiver_line)[0], "cv_receiver")
        self.assertEqual(shlex.split(client_line)[0], "cv_client")
        display = XServer()
        self.addCleanup(display.close)
        state = tempfile.mkdtemp(prefix="cv_quick_")
        self.addCleanup(shutil.rmtree, state, True)
        # As written: not through the launcher, which gives its own -l.
        receiver = subprocess.Popen([RECEIVER] + shlex.split(receiver_line)[1:], stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True, env=dict(os.environ, XDG_STATE_HOME=state))
        self.addCleanup(kill, receiver)
        said = receiver.stderr.readline()
        self.assertIn("info: listening on ws://127.0.0.1:16899/; the overlay page is at http://127.0.0.1:16899/, "
                      "its setup at http://127.0.0.1:16899/setup", said)
        self.assertIn(said.strip()[len("info: "):], readme.replace("\n", " "), "the README quotes the line")
        client = Client(shlex.split(client_line)[1:], env=display.env)
        self.addCleanup(kill, client.process)
        self.assertTrue(client.wait_for("Network init done."), "".join(client.lines))
        client.process.send_signal(signal.SIGINT)
        self.assertEqual(client.finish()[0], 0)
        receiver.send_signal(signal.SIGINT)
        receiver.communicate(timeout=10)


if __name__ == "__main__":
    unittest.main()
