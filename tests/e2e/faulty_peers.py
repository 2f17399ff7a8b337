"""Servers that go wrong on purpose, on raw sockets, and the other faults
the client must survive: a name server that never answers, a firewall that
drops a connection's packets. Every one of them lives on loopback."""
import base64
import hashlib
import os
import re
import socket
import struct
import subprocess
import tempfile
import threading
import time

from wire import GAMEPAD_ADDED, GAMEPAD_AXIS, GAMEPAD_BUTTON_DOWN, GAMEPAD_REMOVED, decode_batch, read_frame

GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"


def accept_value(key):
    return base64.b64encode(hashlib.sha1(key + GUID).digest()).decode()


def header(request, name):
    for line in request.split("\r\n")[1:]:
        field, _, value = line.partition(":")
        if field.strip().lower() == name.lower():
            return value.strip()
    return ""


class RawPeer:
    """Accepts one client, reads its upgrade request, then runs behaviour(peer,
    connection, key). rcvbuf shrinks the receive buffer, so that a peer that
    does not read fills up at once."""

    def __init__(self, behaviour, host="127.0.0.1", rcvbuf=None):
        family = socket.AF_INET6 if ":" in host else socket.AF_INET
        self.listener = socket.socket(family, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        if rcvbuf:
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.listener.bind((host, 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.url = "ws://%s:%d/" % ("[%s]" % host if ":" in host else host, self.port)
        self.request = None
        self.received = 0  # bytes that came after the upgrade request
        self.stopping = threading.Event()
        self.connection = None
        self.behaviour = behaviour
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        try:
            self.connection, _ = self.listener.accept()
            data = b""
            while b"\r\n\r\n" not in data:
                chunk = self.connection.recv(4096)
                if not chunk:
                    return
                data += chunk
            head, _, rest = data.partition(b"\r\n\r\n")
            self.request = head.decode("latin-1")
            self.received = len(rest)
            self.behaviour(self, self.connection, header(self.request, "Sec-WebSocket-Key").encode())
        except OSError:
            pass

    def answer(self, status="HTTP/1.1 101 Switching Protocols", accept="right", pause=0.0):
        key = header(self.request, "Sec-WebSocket-Key").encode()
        lines = [status, "Upgrade: websocket", "Connection: Upgrade"]
        if accept == "right":
            lines.append("Sec-WebSocket-Accept: " + accept_value(key))
        elif accept == "wrong":
            lines.append("Sec-WebSocket-Accept: " + accept_value(b"some other key"))
        raw = ("\r\n".join(lines) + "\r\n\r\n").encode()
        if pause:
            for i in range(len(raw)):
                self.connection.sendall(raw[i:i + 1])
                time.sleep(pause)
        else:
            self.connection.sendall(raw)

    def read(self, chunk=65536, pause=0.0, seconds=None):
        """Reads until the client leaves, the peer stops, or seconds pass."""
        deadline = None if seconds is None else time.monotonic() + seconds
        self.connection.settimeout(0.05)
        while not self.stopping.is_set() and (deadline is None or time.monotonic() < deadline):
            try:
                data = self.connection.recv(chunk)
            except socket.timeout:
                continue
            if not data:
                return
            self.received += len(data)
            if pause:
                time.sleep(pause)

    def close(self):
        self.stopping.set()
        for s in (self.connection, self.listener):
            if s:
                try:
                    s.close()
                except OSError:
                    pass


# --- behaviours: what the peer does once it has the request ------------------

def reads(peer, connection, key):
    peer.answer()
    peer.read()


def stalls(peer, connection, key):
    peer.answer()
    peer.stopping.wait()


def floods_pings(peer, connection, key):
    peer.answer()
    pings = b"\x89\x04ping" * 4096
    while not peer.stopping.is_set():
        connection.sendall(pings)


def floods_reserved_frames(peer, connection, key):
    peer.answer()
    connection.sendall(b"\x84\x00" * 100000)  # 200 kB of frames with the reserved opcode 4
    peer.read()


def sends_garbage(peer, connection, key):
    connection.sendall(b"\x16\x03\x01\x00\xff" + bytes(range(256)) * 4 + b"\r\n\r\n")
    peer.read()


def stalls_then_closes(after):
    def behaviour(peer, connection, key):
        peer.answer()
        if not peer.stopping.wait(after):
            connection.sendall(b"\x88\x02\x03\xe8")  # close, 1000: its output still waits unread
            peer.stopping.wait()
    return behaviour


def sends_a_big_ping(peer, connection, key):
    peer.answer()
    size = 600 * 1000
    connection.sendall(b"\x89\x7f" + struct.pack(">Q", size) + bytes(size))
    peer.read()


def resets_after(seconds):
    def behaviour(peer, connection, key):
        peer.answer()
        peer.read(seconds=seconds)
        connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        connection.close()
    return behaviour


def ends_with_fin(peer, connection, key):
    peer.answer()
    peer.read(seconds=0.4)
    connection.shutdown(socket.SHUT_WR)
    peer.read()


def sends_a_message_too_big(peer, connection, key):
    peer.answer()
    size = 4 * 1024 * 1024
    connection.sendall(b"\x82\x7f" + struct.pack(">Q", size) + bytes(size))
    peer.read()


# --- a peer that decodes what it reads ------------------------------------------


class Decoded:
    """The batches a peer has read, decoded: for each, when it came and its
    entries, ("input", type, code, x, y, time) for keyboard and mouse records
    (code: the key code or the button) and ("pad", type, id, part, value) for
    gamepad records. state() is what the records say is held at the end."""

    def __init__(self):
        self.batches = []
        self.lock = threading.Lock()

    def add(self, payload):
        _, entries = decode_batch(payload)
        with self.lock:
            self.batches.append((time.monotonic(), entries))

    def entries(self):
        with self.lock:
            return [(when, e) for when, batch in self.batches for e in batch]

    def state(self):
        keys, buttons, pads = set(), set(), {}
        for _, e in self.entries():
            if e[0] == "input":
                if e[1] in (4, 7):
                    (keys if e[1] == 4 else buttons).add(e[2])
                elif e[1] in (5, 9):
                    (keys if e[1] == 5 else buttons).discard(e[2])
            elif e[1] == GAMEPAD_ADDED:
                pads[e[2]] = {}
            elif e[1] == GAMEPAD_REMOVED:
                pads.pop(e[2], None)
            elif e[2] in pads:
                pads[e[2]][("axis" if e[1] == GAMEPAD_AXIS else "button", e[3])] = (
                    e[4] if e[1] == GAMEPAD_AXIS else e[1] == GAMEPAD_BUTTON_DOWN)
        return keys, buttons, pads


def stalls_for(at, seconds, rate, resume=None):
    """Reads and decodes into peer.decoded; at seconds after the upgrade it
    stops reading for seconds (or until the event resume is set), then reads
    at most rate bytes a second."""
    def behaviour(peer, connection, key):
        peer.answer()
        peer.decoded = decoded = Decoded()
        began = time.monotonic()
        resumed = began + at + (seconds if resume is None else 86400)
        peer.resumed_at = resumed
        taken, pending = 0, bytearray()
        connection.settimeout(0.02)
        while not peer.stopping.is_set():
            now = time.monotonic()
            if resume is not None and resumed > now and resume.is_set():
                resumed = peer.resumed_at = max(now, began + at)
            if began + at <= now < resumed:
                time.sleep(0.01)
                continue
            want = 65536
            if now >= resumed:
                want = min(want, int(rate * (now - resumed)) - taken)
                if want < 512:
                    time.sleep(0.002)
                    continue
            try:
                data = connection.recv(want)
            except socket.timeout:
                continue
            except OSError:
                return
            if not data:
                return
            if now >= resumed:
                taken += len(data)
            pending += data
            used = 0
            while True:
                frame = read_frame(pending, used)
                if not frame:
                    break
                used, opcode, payload = frame
                if opcode == 2:
                    decoded.add(payload)
            del pending[:used]
    return behaviour


def answers(**how):
    def behaviour(peer, connection, key):
        peer.answer(**how)
        peer.read()
    return behaviour


# --- faults outside the server --------------------------------------------------

class SilentNameServer:
    """A name server on 127.0.0.1:53 that swallows every query."""

    def __init__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.socket.bind(("127.0.0.1", 53))
        self.socket.settimeout(0.05)
        self.queries = 0
        self.stopping = threading.Event()
        self.thread = threading.Thread(target=self._swallow, daemon=True)
        self.thread.start()

    def _swallow(self):
        while not self.stopping.is_set():
            try:
                self.socket.recv(4096)
                self.queries += 1
            except socket.timeout:
                pass

    def close(self):
        self.stopping.set()
        self.thread.join(5)
        self.socket.close()


class PacketDrop:
    """An nftables table that drops every packet to or from a port."""

    TABLE = "cv_test_drop"

    def __init__(self, port):
        self.port = port

    def start(self):
        rules = ("table inet %s {\n chain out {\n  type filter hook output priority 0;\n"
                 "  tcp dport %d drop\n  tcp sport %d drop\n }\n}\n") % (self.TABLE, self.port, self.port)
        subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True)

    def close(self):
        subprocess.run(["nft", "delete", "table", "inet", self.TABLE], stderr=subprocess.DEVNULL)


class PrivateFiles:
    """A command prefix that gives the client its own /etc/hosts and
    /etc/resolv.conf through a mount namespace of its own; the system's files
    are never touched. The default name server is 127.0.0.1."""

    def __init__(self, hosts, resolv="nameserver 127.0.0.1\noptions timeout:5 attempts:2\n"):
        self.dir = tempfile.mkdtemp(prefix="cv_files_")
        self.paths = []
        for name, text in (("hosts", hosts), ("resolv.conf", resolv)):
            path = os.path.join(self.dir, name)
            with open(path, "w") as f:
                f.write(text)
            self.paths.append(path)
        self.prefix = ["unshare", "--mount", "--", "/bin/sh", "-c",
                       'mount --bind "$1" /etc/hosts && mount --bind "$2" /etc/resolv.conf && shift 2 && exec "$@"',
                       "private_files", *self.paths]


class NameQueryWatch:
    """Counts the name queries that leave for any server but loopback's: the
    private network gets a default route (a veth pair) so that such a query
    would be sent at all, and a firewall rule counts and drops it."""

    TABLE = "cv_test_dns"

    def __init__(self):
        for command in (["ip", "link", "add", "cv_dns_a", "type", "veth", "peer", "name", "cv_dns_b"],
                        ["ip", "link", "set", "cv_dns_a", "up"], ["ip", "link", "set", "cv_dns_b", "up"],
                        ["ip", "route", "add", "default", "dev", "cv_dns_a"],
                        ["ip", "-6", "route", "add", "default", "dev", "cv_dns_a"]):
            subprocess.run(command, check=True)
        rules = ("table inet %s {\n chain out {\n  type filter hook output priority 0;\n"
                 "  oif != lo udp dport 53 counter drop\n  oif != lo tcp dport 53 counter drop\n }\n}\n") % self.TABLE
        subprocess.run(["nft", "-f", "-"], input=rules, text=True, check=True)

    def queries(self):
        listing = subprocess.run(["nft", "list", "table", "inet", self.TABLE], capture_output=True, text=True,
                                 check=True).stdout
        return sum(int(n) for n in re.findall(r"counter packets (\d+)", listing))

    def close(self):
        subprocess.run(["nft", "delete", "table", "inet", self.TABLE], stderr=subprocess.DEVNULL)
        subprocess.run(["ip", "link", "delete", "cv_dns_a"], stderr=subprocess.DEVNULL)
