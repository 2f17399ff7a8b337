#!/usr/bin/env python3
"""The overlay page under load, in Debian's headless Chromium: the latency
from a batch sent to cv_receiver to the key lit in the page's DOM, how many
events a second the page keeps up with, and the browser's CPU while idle and
at 1000 and 8000 events a second. A benchmark: it reports, it asserts
nothing.
    overlay_bench.py --build DIR [--seconds N] [--show PARTS] [--page PARAMS]
                     [--players N] [--mixed]
--players 2 streams from two clients (the page draws both, client=bench,
bench2), each half the rate; --mixed puts a key press or release or a
pad's stick in every tenth event of the stream instead of moves alone."""
import argparse
import asyncio
import os
import statistics
import subprocess
import threading
import time

import websockets

from browser import Browser
from wire import GAMEPAD_ADDED, GAMEPAD_AXIS, KEYS, name_block, pad_entry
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

    def stream(self, rate, seconds, mixed=False):
        """Mouse moves at rate a second, as cv_client batches them every 5 ms;
        mixed, every tenth event a key (pressed, then released) or the
        pad's stick instead."""
        def event(n):
            if not mixed or n % 10:
                return entry(11, 0, n % 1000, 1)
            if n % 20:
                return pad_entry(GAMEPAD_AXIS, 1, 0, (n * 37) % 60000 - 30000)
            return entry(4 if n % 40 else 5, KEYS["X"])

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
        sender.run(sender.socket.send(NAME + entry(4, 0x49)))
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline and browser.evaluate("window.lit.length") <= i:
            time.sleep(0.002)
        seen = browser.evaluate("window.lit[%d]" % i)
        if seen:
            results.append(seen - sent)
        sender.run(sender.socket.send(NAME + entry(5, 0x49)))
        time.sleep(0.05)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--show", default="keyboard,mouse", help="the page's show= parameter")
    parser.add_argument("--page", default="", help="more of the page's parameters, e.g. mode=popups")
    parser.add_argument("--players", type=int, default=1, choices=(1, 2))
    parser.add_argument("--mixed", action="store_true")
    args = parser.parse_args()
    port = 17000 + os.getpid() % 1000
    receiver = subprocess.Popen([os.path.join(args.build, "cv_receiver"), "-l", "ws://127.0.0.1:%d/" % port],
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
            one.run(one.socket.send(one.name + entry(11, 0, 1, 1) +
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
            loads = [threading.Thread(target=one.stream, args=(rate // len(senders), args.seconds, args.mixed))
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
