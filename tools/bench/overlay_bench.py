#!/usr/bin/env python3
"""The overlay page under load, in Debian's headless Chromium: the latency
from a batch sent to cv_receiver to the key lit in the page's DOM, how many
events a second the page keeps up with, and the browser's CPU while idle and
at 1000 and 8000 events a second. A benchmark: it reports, it asserts
nothing.
    overlay_bench.py --build DIR [--seconds N]"""
import argparse
import asyncio
import os
import statistics
import subprocess
import threading
import time

import websockets

from browser import Browser
from wire import input_entry as entry
from wire import name_block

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
    def __init__(self, url):
        self.loop = asyncio.new_event_loop()
        threading.Thread(target=self.loop.run_forever, daemon=True).start()

        async def connect():
            return await websockets.connect(url, compression=None)
        self.socket = self.run(connect())

    def run(self, coroutine):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(60)

    def stream(self, rate, seconds):
        """Mouse moves at rate a second, as cv_client batches them every 5 ms."""
        async def send():
            per_batch = max(1, rate // 200)
            end, n = time.monotonic() + seconds, 0
            next_at = time.monotonic()
            while time.monotonic() < end:
                await self.socket.send(NAME + b"".join(entry(11, 0, (n + i) % 1000, 1) for i in range(per_batch)))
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
    args = parser.parse_args()
    port = 17000 + os.getpid() % 1000
    receiver = subprocess.Popen([os.path.join(args.build, "cv_receiver"), "-l", "ws://127.0.0.1:%d/" % port],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    receiver.stderr.readline()
    browser = Browser()
    try:
        browser.open("http://127.0.0.1:%d/?show=%s" % (port, args.show))
        sender = Sender("ws://127.0.0.1:%d/" % port)
        sender.run(sender.socket.send(NAME + entry(11, 0, 1, 1)))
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
            load = threading.Thread(target=sender.stream, args=(rate, args.seconds))
            load.start()
            # The first half the moves alone; then keys lit among them, for the latency.
            time.sleep(args.seconds / 2)
            alone = (browser_cpu_seconds(browser) - before) / (time.monotonic() - started)
            under_load = latency_ms(browser, sender, samples=5)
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
