#!/usr/bin/env python3
"""The overlay page under load, in Debian's headless Chromium: the latency
from a batch sent to cv_receiver to the key lit in the page's DOM, how many
events a second the page keeps up with, and the browser's CPU while idle and
at 1000 and 8000 events a second. A benchmark: it reports, it asserts
nothing.
    overlay_bench.py --build DIR [--seconds N] [--show PARTS] [--page PARAMS]
                     [--players N] [--mix moves|keys|play] [--overlay-dir DIR]
--players 2 streams from two clients (the page draws both, client=bench,
bench2), each half the rate. --mix says what the stream holds: moves, the
pointer's moves alone (the default); keys (or --mixed), a key press or
release or a pad's stick in every tenth event instead, so that every batch
has a key in it; play, what a player's input is like: an 8 kHz mouse's
moves going round, a pad's two sticks going round in every eighth event,
and 10 key presses a second (a fast player's rate), each released.
--overlay-dir serves another page through the receiver's own option (an
earlier page's files, to measure it side by side)."""
import argparse
import asyncio
import math
import os
import statistics
import subprocess
import threading
import time

import websockets

from browser import Browser
from wire import GAMEPAD_ADDED, GAMEPAD_AXIS, KEY_PRESSED, KEY_RELEASED, KEYS, MOUSE_MOVED, name_block, pad_entry
from wire import input_entry as entry

NAME = name_block("bench")


def browser_cpu_seconds(browser):
    """CPU time of the browser and all its processes."""
    pids = [browser.process.pid]
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                with open("/proc/%s/stat" % pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if int(fields[1]) in pids or int(pid) in pids:
                    pids.append(int(pid))
            except OSError:
                pass
    total = 0.0
    for pid in set(pids):
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except OSError:
            pass
    return total


class Sender:
    def __init__(self, url, name=NAME):
        self.name = name
        self.loop = asyncio.new_event_loop()
        threading.Thread(target=self.loop.run_forever, daemon=True).start()

        async def connect():
            return await websockets.connect(url, compression=None)
        self.socket = self.run(connect())

    def run(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(60)

    def stream(self, rate, seconds, mix="moves"):
        """Events at rate a second, as cv_client batches them every 5 ms,
        of the mix (see above)."""
        def moves(n):
            return entry(MOUSE_MOVED, x=n % 1000, y=1)

        def keys(n):
            if n % 10:
                return moves(n)
            if n % 20:
                return pad_entry(GAMEPAD_AXIS, 1, 0, (n * 37) % 60000 - 30000)
            return entry(KEY_PRESSED if n % 40 else KEY_RELEASED, KEYS["X"])

        def play(n):
            key_every = max(1, rate // 20)  # 20 key events a second
            turn = 2 * math.pi * n / rate   # once round a second
            if n % key_every == 0:
                k = n // key_every
                return entry(KEY_RELEASED if k % 2 else KEY_PRESSED, KEYS["WASD"[k // 2 % 4]])
            if n % 8 == 1:
                axis = n // 8 % 4
                return pad_entry(GAMEPAD_AXIS, 1, axis, int(30000 * (math.cos(turn) if axis % 2 == 0 else math.sin(turn))))
            return entry(MOUSE_MOVED, x=500 + int(300 * math.cos(turn)), y=400 + int(300 * math.sin(turn)))
        event = {"moves": moves, "keys": keys, "play": play}[mix]

        async def send():
            per_batch = max(1, rate // 200)
            end, n = time.monotonic() + seconds, 0
            next_at = time.monotonic()
            while time.monotonic() < end:
                await self.socket.send(self.name + b"".join(event(n + i) for i in range(per_batch)))
                n += per_batch
                next_at += per_batch / rate
                await asyncio.sleep(max(0, next_at - time.monotonic()))
        self.run(send())


def latency_ms(browser, sender, samples=20):
    """Send to lit: key Z pressed, seen in the DOM by a MutationObserver."""
    browser.evaluate("""window.lit = []; if (!window.watching) { window.watching = true;
        new MutationObserver(list => { for (const m of list)
          if (m.target.dataset.key === 'Z' && m.target.classList.contains('down'))
            window.lit.push(performance.timeOrigin + performance.now()); })
        .observe(document.querySelector('.keyboard'), {subtree: true, attributes: true, attributeFilter: ['class']}); }
        true""")
    results = []
    for i in range(samples):
        sent = time.time() * 1000
        sender.run(sender.socket.send(NAME + entry(KEY_PRESSED, KEYS["Z"])))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and browser.evaluate("window.lit.length") <= i:
            time.sleep(0.002)
        seen = browser.evaluate("window.lit[%d]" % i)
        if seen:
            results.append(seen - sent)
        sender.run(sender.socket.send(NAME + entry(KEY_RELEASED, KEYS["Z"])))
        time.sleep(0.05)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--show", default="keyboard,mouse", help="the page's show= parameter")
    parser.add_argument("--page", default="", help="more of the page's parameters, e.g. mode=popups")
    parser.add_argument("--players", type=int, default=1, choices=(1, 2))
    parser.add_argument("--mix", choices=("moves", "keys", "play"), default="moves")
    parser.add_argument("--mixed", dest="mix", action="store_const", const="keys")
    parser.add_argument("--overlay-dir", help="the page's files, over the built-in ones")
    args = parser.parse_args()
    port = 17000 + os.getpid() % 1000
    receiver = subprocess.Popen([os.path.join(args.build, "cv_receiver"), "-l", "ws://127.0.0.1:%d/" % port] +
                                (["--overlay-dir", args.overlay_dir] if args.overlay_dir else []),
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    receiver.stderr.readline()
    browser = Browser()
    try:
        page = "show=%s" % args.show + ("&client=bench,bench2" if args.players == 2 else "") + \
            ("&" + args.page if args.page else "")
        browser.open("http://127.0.0.1:%d/?%s" % (port, page))
        senders = [Sender("ws://127.0.0.1:%d/" % port, name_block(name)) for name in ("bench", "bench2")[:args.players]]
        sender = senders[0]
        for one in senders:
            one.run(one.socket.send(one.name + entry(MOUSE_MOVED, x=1, y=1) +
                                    pad_entry(GAMEPAD_ADDED, 1, descriptor=b"Bench Pad - PS4 Controller")))
        while not browser.evaluate("document.querySelector('.keyboard, .mouse, .pads, .history') !== null"):
            time.sleep(0.05)
        time.sleep(1)
        before = browser_cpu_seconds(browser)
        time.sleep(args.seconds)
        idle = (browser_cpu_seconds(browser) - before) / args.seconds
        print("overlay: browser CPU while idle: %.1f %% of a core" % (100 * idle))
        quiet = latency_ms(browser, sender)
        print("overlay: batch to lit key, idle: median %.1f ms, max %.1f ms (%d samples)"
              % (statistics.median(quiet), max(quiet), len(quiet)))
        for rate in (1000, 8000, 16000, 32000):
            before = browser_cpu_seconds(browser)
            started = time.monotonic()
            loads = [threading.Thread(target=one.stream, args=(rate // len(senders), args.seconds, args.mix))
                     for one in senders]
            for load in loads:
                load.start()
            # The first half the moves alone; then keys lit among them, for the latency.
            time.sleep(args.seconds / 2)
            alone = (browser_cpu_seconds(browser) - before) / (time.monotonic() - started)
            under_load = latency_ms(browser, sender, samples=5)
            for load in loads:
                load.join()
            cpu = (browser_cpu_seconds(browser) - before) / (time.monotonic() - started)
            print("overlay: %5d events/s: browser CPU %.1f %% of a core (the moves alone %.1f %%), batch to lit key"
                  " median %.1f ms, max %.1f ms"
                  % (rate, 100 * cpu, 100 * alone, statistics.median(under_load) if under_load else float("nan"),
                     max(under_load) if under_load else float("nan")))
            time.sleep(1)
    finally:
        browser.close()
        receiver.terminate()
        receiver.wait(5)


if __name__ == "__main__":
    main()
