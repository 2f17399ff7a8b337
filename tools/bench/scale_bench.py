"""The receiver's cost as its clients grow (scripts/bench scale): N capture
clients of distinct names (tools/bench/many_clients), each at rate events a
second, and P pages reading the whole stream as fast as a socket can; for
each N, the receiver's CPU a second and an event, what the pages lost, and
the time from a key's send to its arrival at every page (client 0's Z,
every 100 ms). Never asserted: a curve to read."""
import argparse
import math
import os
import re
import socket
import statistics
import subprocess
import threading
import time

from processes import close_reader, cpu_seconds
from receiver import ReceiverProcess

MARK = re.compile(rb'"event":"key_pressed","keycode":73,[^}]*?"time":(\d+)')


def now_ms():
    return time.clock_gettime(time.CLOCK_MONOTONIC) * 1000


class Page(threading.Thread):
    """A page's /events, read whole: its bytes, and each marked key's time from send to here."""

    def __init__(self, port):
        super().__init__(daemon=True)
        self.connection = socket.create_connection(("127.0.0.1", port))
        self.connection.sendall(("GET /events HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                 "Sec-WebSocket-Version: 13\r\n\r\n" % port).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            head += self.connection.recv(1)
        assert b" 101 " in head, head
        self.bytes, self.closed, self.latencies = 0, False, []
        self.start()

    def run(self):
        tail = b""
        try:
            while True:
                data = self.connection.recv(1 << 20)
                if not data:
                    break
                arrived = now_ms()
                self.bytes += len(data)
                text = tail + data
                self.latencies += [arrived - int(m.group(1)) for m in MARK.finditer(text)]
                # A mark cut between two reads is found in the next; one found is not found twice.
                cut = max(text.rfind(b"}") + 1, len(text) - 400)
                tail = text[cut:]
        except OSError:
            pass
        self.closed = True

    def close(self):
        close_reader(self.connection, self)


def run(build, clients, pages, rate, seconds):
    receiver = ReceiverProcess(program=os.path.join(build, "cv_receiver"), token_file=False, stdout="none")
    readers = [Page(receiver.port) for _ in range(pages)]
    try:
        load = subprocess.Popen([os.path.join(build, "tools", "many_clients"), str(receiver.port), str(clients),
                                 str(rate), str(seconds)], stdout=subprocess.PIPE, text=True)
        if load.stdout.readline().strip() != "ready":
            raise SystemExit("scale_bench: the clients did not connect")
        before, started = cpu_seconds(receiver.process.pid), time.monotonic()
        said = load.stdout.readline().split()
        took = time.monotonic() - started
        cpu = cpu_seconds(receiver.process.pid) - before
        load.wait(30)
        sent = int(said[1]) if said[:1] == ["sent"] else 0
        time.sleep(0.5)  # the last batches' way to the pages
    finally:
        for reader in readers:
            reader.close()
        _, err = receiver.stop()
    lost = [line for line in err.splitlines() if "dropped" in line or "unread" in line]
    latencies = sorted(x for reader in readers for x in reader.latencies)
    marks = min(len(reader.latencies) for reader in readers)
    return dict(cpu=cpu / took, per_event_us=1e6 * cpu / max(sent, 1), sent=sent / took, lost=lost,
                marks=marks, p50=statistics.median(latencies) if latencies else float("nan"),
                p99=latencies[int(0.99 * (len(latencies) - 1))] if latencies else float("nan"),
                expected_marks=math.ceil(seconds * 10) - 1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--clients", default="100,300,500", help="the numbers of clients, one run each")
    parser.add_argument("--pages", type=int, default=20)
    parser.add_argument("--rate", type=float, default=100, help="events a second of each client")
    parser.add_argument("--seconds", type=float, default=10)
    args = parser.parse_args()
    first = None
    for count in [int(n) for n in args.clients.split(",")]:
        figures = run(args.build, count, args.pages, args.rate, args.seconds)
        first = first or figures["per_event_us"]
        print("scale: %4d clients at %g events/s, %d pages: %.0f events/s in, receiver CPU %.1f %% of a core,"
              " %.2f us an event (%.2f of the first), key to page median %.1f ms, p99 %.1f ms, marks %d of %d"
              " at every page, lost: %s"
              % (count, args.rate, args.pages, figures["sent"], 100 * figures["cpu"], figures["per_event_us"],
                 figures["per_event_us"] / first, figures["p50"], figures["p99"], figures["marks"],
                 figures["expected_marks"], "; ".join(figures["lost"][:2]) or "nothing"), flush=True)


if __name__ == "__main__":
    main()
