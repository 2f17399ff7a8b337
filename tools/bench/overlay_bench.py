#!/usr/bin/env python3
"""The overlay page under load, in Debian's headless Chromium: the latency
from a batch sent to cv_receiver to the key lit in the page's DOM, how many
events a second the page keeps up with, and the browser's CPU while idle and
at 1000 and 8000 events a second. A benchmark: it reports, it asserts
nothing.
    overlay_bench.py --build DIR [--seconds N] [--show PARTS] [--page PARAMS]
                     [--players N] [--mix moves|keys|play|aim] [--overlay-dir DIR]
--players 2 streams from two clients (the page draws both, client=bench,
bench2), each half the rate. --mix says what the stream holds: moves, the
pointer's moves alone (the default); keys (or --mixed), a key press or
release or a pad's stick in every tenth event instead, so that every batch
has a key in it; play, what a player's input is like: an 8 kHz mouse's
moves going round, a pad's two sticks going round in every eighth event,
and 10 key presses a second (a fast player's rate), each released; aim,
the pointer's moves with the mouse's own motion (--raw-motion's relative
records, one a 5 ms batch) going round, for mouse=motion.
--overlay-dir serves another page through the receiver's own option (an
earlier page's files, to measure it side by side); --receiver runs another
cv_receiver (an earlier build's, with its own page).
    overlay_bench.py --build DIR --floor [--seconds N] [--mix ...]
measures instead what the browser costs by itself for pages far simpler
than the overlay: three drawing every frame, and one that reads the
stream (of --mix, at 8000 events a second) and turns one line in the
frame after each message: the least any page pays that draws this stream
at the display's rate.
    overlay_bench.py --build DIR --against RECEIVER [--rounds N] [--mix ...]
measures the page, another cv_receiver with its own page (an earlier
build's) and the floor page that reads the stream side by side, under the
mix at 8000 events a second: N rounds (3), the three in turn in each, the
means and their ratios at the end (--overlay-dir: the page now from DIR)."""
import argparse
import asyncio
import math
import os
import random
import shutil
import statistics
import subprocess
import tempfile
import threading
import time

import websockets

from browser import Browser
from receiver import ReceiverProcess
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

    def introduce(self):
        """The first batch: a move, and the bench's pad, so that every part is drawn."""
        self.run(self.socket.send(self.name + entry(MOUSE_MOVED, x=1, y=1) +
                                  pad_entry(GAMEPAD_ADDED, 1, descriptor=b"Bench Pad - PS4 Controller")))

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
        def aim(n):  # the mouse's own motion, as --raw-motion sends it: a record a cycle, going round
            if n % max(1, rate // 200):
                return moves(n)
            turn = 2 * math.pi * n / rate
            return entry(12, x=int(40 * math.cos(turn)), y=int(40 * math.sin(turn)))
        event = {"moves": moves, "keys": keys, "play": play, "aim": aim}[mix]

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
    """Send to lit: key Z pressed, seen in the DOM by a MutationObserver
    (none measured when the page draws no keyboard: mode=bars, a pad alone)."""
    if not browser.evaluate("document.querySelector('.keyboard') !== null"):
        return []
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


# Pages for --floor, served by the receiver from a folder of their own: a
# frame asked for every frame and nothing changed; one line (its own layer)
# turned every frame; two lines far apart turned every frame, with 100
# key-like boxes between them (in software compositing a frame's damage is
# one rectangle, around both); and the least a page can do with the stream:
# each message read as the overlay reads it, and one line turned in the
# next frame. Each page's script is a file of its own beside it: the
# receiver's pages run no inline script (its Content-Security-Policy).
FLOOR_LINE = "<div class=line style='left:%dpx;top:%dpx'></div>"
FLOOR_PAGE = ("<!DOCTYPE html><html><head><style>body { margin: 0; background: transparent; } "
              ".line { position: absolute; width: 60px; height: 2px; background: #f59e0b; will-change: transform; } "
              ".key { position: absolute; width: 62px; height: 62px; border: 1px solid #888; border-radius: 6px; "
              "background: rgba(40, 40, 46, 0.9); color: #fff; font: 14px sans-serif; }</style></head><body>%s"
              "<script src='%s'></script></body></html>")
FLOOR_SCRIPT = ("let turn = 0; const lines = document.querySelectorAll('.line');"
                "function draw() { turn += 0.05; for (const line of lines) "
                "line.style.transform = `rotate(${turn.toFixed(2)}rad)`; }%s")
EVERY_FRAME = "function frame() { draw(); requestAnimationFrame(frame); } requestAnimationFrame(frame);"
ON_MESSAGE = ("let dirty = false; const socket = new WebSocket(`ws://${location.host}/events?parts=keyboard,mouse,gamepad`);"
              "socket.onmessage = (message) => { const events = JSON.parse(message.data);"
              "if (Array.isArray(events) && events.length && !dirty) { dirty = true;"
              "requestAnimationFrame(() => { dirty = false; draw(); }); } };"
              "socket.onopen = () => { window.streaming = true; };")
FLOOR_READY = "window.streaming === true"
# (what it is, its body, its script's own part)
FLOOR_PAGES = [
    ("a frame every frame, nothing changed", "", EVERY_FRAME),
    ("one line turned every frame", FLOOR_LINE % (100, 100), EVERY_FRAME),
    ("two lines far apart, 100 keys between", FLOOR_LINE % (100, 100) + FLOOR_LINE % (1200, 750) + "".join(
        "<div class=key style='left:%dpx;top:%dpx'>K%d</div>" % (150 + i % 15 * 70, 150 + i // 15 * 70, i)
        for i in range(100)), EVERY_FRAME),
    ("the stream read, one line turned", FLOOR_LINE % (100, 100), ON_MESSAGE),
]


class Receiver:
    """A cv_receiver on a port of its own, serving folder over its page
    (an earlier build's too: it is given no option it may not know)."""
    started = 0  # in this process, for the next one's port

    def __init__(self, path, folder=None):
        port = 17000 + (os.getpid() + Receiver.started) % 1000
        Receiver.started += 1
        try:
            self.receiver = ReceiverProcess(*(["--overlay-dir", folder] if folder else []), program=path, port=port,
                                            token_file=False, stdout="none", timeout=10)
        except RuntimeError as problem:
            raise SystemExit("overlay_bench: %s did not listen: %s" % (path, problem))
        self.port = port

    def close(self):
        self.receiver.stop()


OVERLAY_READY = "document.querySelector('.keyboard, .mouse, .pads, .history, .popups, .log, .bars') !== null"


def settle(browser, ready):
    """Waits for the page to say it is ready, then a second for its first frames."""
    while not browser.evaluate(ready):
        time.sleep(0.05)
    time.sleep(1)


# The page's own thread, as Chromium's Performance domain counts it: the
# seconds of each kind of work (the rest of a task's time is painting and
# what else the thread did), and how often style and layout were done.
PROFILE_SECONDS = [("task", "TaskDuration"), ("script", "ScriptDuration"), ("style", "RecalcStyleDuration"),
                   ("layout", "LayoutDuration")]
PROFILE_COUNTS = [("styles", "RecalcStyleCount"), ("layouts", "LayoutCount")]
profiles = {}  # what --profile prints: the run's name -> [{kind: a second's worth}, ...]


def page_metrics(browser):
    return {m["name"]: m["value"] for m in browser.command("Performance.getMetrics", session=True)["metrics"]}


def page_cpu(receiver, path, ready, rate, seconds, mix, profile=None):
    """The browser's CPU (of one core) for the page at path, while the
    receiver is sent the mix at rate events a second (none: idle); with
    profile (a run's name), the page thread's work a second is kept in
    profiles under it."""
    browser = Browser()
    try:
        if profile:
            browser.command("Performance.enable", session=True, timeDomain="threadTicks")
        browser.open("http://127.0.0.1:%d/%s" % (receiver.port, path))
        sender = Sender("ws://127.0.0.1:%d/" % receiver.port)
        sender.introduce()
        settle(browser, ready)
        metrics = page_metrics(browser) if profile else {}
        before, started = browser_cpu_seconds(browser), time.monotonic()
        if rate:
            sender.stream(rate, seconds, mix)
        else:
            time.sleep(seconds)
        took = time.monotonic() - started
        if profile:
            after = page_metrics(browser)
            profiles.setdefault(profile, []).append({name: (after[key] - metrics[key]) / took
                                                     for name, key in PROFILE_SECONDS + PROFILE_COUNTS})
        return (browser_cpu_seconds(browser) - before) / took
    finally:
        browser.close()


def print_profiles():
    """The page thread's work a second, the mean of each run's rounds."""
    for what, runs in profiles.items():
        mean = lambda name: statistics.mean(run[name] for run in runs)
        print("overlay profile, %s: a second of the page's thread: %s; %s a second"
              % (what, ", ".join("%s %.1f ms" % (name, 1000 * mean(name)) for name, _ in PROFILE_SECONDS),
                 ", ".join("%s %.0f" % (name, mean(name)) for name, _ in PROFILE_COUNTS)))


class XTest:
    """Key presses made in the X server as a keyboard's would be (XTest), through libX11 itself."""

    def __init__(self):
        import ctypes
        self.x11, self.xtst = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("overlay_bench: --key-to-frame needs an X display (scripts/bench key-to-frame)")
        self.z = self.x11.XKeysymToKeycode(self.display, self.x11.XStringToKeysym(b"z"))

    def key(self, down):
        """Z pressed or let go; returns the wall clock's milliseconds as the server is told."""
        self.xtst.XTestFakeKeyEvent(self.display, self.z, 1 if down else 0, 0)
        at = time.time() * 1000
        self.x11.XSync(self.display, 0)
        return at


# Before the page's own scripts: its animation frames' callbacks marked with
# their frame's time until the changes they made have been observed (the
# observer's microtask runs before the one that clears the mark), so that a
# change made in one is known to be drawn by that frame.
FRAME_MARK = """(() => { const ask = window.requestAnimationFrame.bind(window);
  window.requestAnimationFrame = (callback) => ask((t) => { window.inFrame = t;
    try { callback(t); } finally { queueMicrotask(() => { window.inFrame = null; }); } }); })();"""

# In the page: the time Z's cap is lit in the DOM, and the start of the
# frame whose paint shows it (the frame it was lit in, or else the next), on
# the page's clock in the wall clock's milliseconds; window.litFrame is a
# promise of the two.
ARM_LIT = """(() => { if (!window.litWatch) { window.litWatch = new MutationObserver(list => { for (const m of list)
    if (m.target.dataset.key === 'Z' && m.target.classList.contains('down') && window.litDone) {
      const done = window.litDone; window.litDone = null; const lit = performance.timeOrigin + performance.now();
      if (window.inFrame != null) done([lit, performance.timeOrigin + window.inFrame]);
      else requestAnimationFrame(t => done([lit, performance.timeOrigin + t])); } });
    window.litWatch.observe(document.querySelector('.keyboard'), {subtree: true, attributes: true, attributeFilter: ['class']}); }
  window.litFrame = new Promise(r => { window.litDone = r; }); return true; })()"""


FRAME_MS = 1000 / 60


def key_to_frame(args, own, samples=40):
    """An XTest press through the real client (this build's, -k) and
    receiver to the page: from the press to the key lit in the page's DOM,
    and to the start of the frame that draws it, each read in the page with
    no polling."""
    receiver = Receiver(own)
    browser = Browser()
    client = subprocess.Popen([os.path.join(args.build, "cv_client"), "-a", "ws://127.0.0.1:%d/" % receiver.port,
                               "-n", "bench", "-k"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    try:
        for line in client.stdout:
            if "uiohook started" in line:
                break
        threading.Thread(target=client.stdout.read, daemon=True).start()
        keys = XTest()
        browser.command("Page.addScriptToEvaluateOnNewDocument", session=True, source=FRAME_MARK)
        browser.open("http://127.0.0.1:%d/?show=keyboard&client=bench" % receiver.port)
        # Z tapped until the page has heard of the client and drawn its board.
        while not browser.evaluate("document.querySelector('.keyboard .key[data-key=\"Z\"]') !== null"):
            keys.key(True), keys.key(False)
            time.sleep(0.2)
        settle(browser, "true")
        lit, frame = [], []
        for _ in range(samples):
            browser.evaluate(ARM_LIT)
            pressed = keys.key(True)
            seen, begun = browser.evaluate("window.litFrame")
            lit.append(seen - pressed)
            # A frame's time is when it began; it is due on the screen one
            # frame later (60 a second: the headless browser's rate).
            frame.append(begun + FRAME_MS - pressed)
            keys.key(False)
            # At any moment of the browser's frame (a fixed pause would press
            # at the same point of it each time).
            time.sleep(random.uniform(0.05, 0.15))
        for what, values in (("key lit in the DOM", lit), ("frame that draws it, due", frame)):
            values.sort()
            print("overlay: XTest press to the %s: median %.1f ms, p99 %.1f ms, max %.1f ms (%d presses)"
                  % (what, statistics.median(values), values[int(0.99 * (len(values) - 1))], values[-1], len(values)))
    finally:
        client.terminate()
        client.wait(10)
        browser.close()
        receiver.close()


def floor_folder():
    """A folder with the FLOOR_PAGES, as 0.html, 1.html, ... and their scripts 0.js, 1.js, ..."""
    folder = tempfile.mkdtemp(prefix="cv_floor_")
    for i, (_, body, script) in enumerate(FLOOR_PAGES):
        with open(os.path.join(folder, "%d.html" % i), "w") as f:
            f.write(FLOOR_PAGE % (body, "%d.js" % i))
        with open(os.path.join(folder, "%d.js" % i), "w") as f:
            f.write(FLOOR_SCRIPT % script)
    return folder


def floor(args, own):
    """The browser's own cost for the FLOOR_PAGES; the last one under the
    stream of args.mix at 8000 events a second."""
    folder = floor_folder()
    receiver = Receiver(own, folder)
    try:
        for i, (what, _, _) in enumerate(FLOOR_PAGES):
            streamed = i == len(FLOOR_PAGES) - 1
            cpu = page_cpu(receiver, "%d.html" % i, FLOOR_READY if streamed else "true", 8000 if streamed else 0,
                           args.seconds, args.mix)
            print("overlay floor: %s%s: browser CPU %.1f %% of a core"
                  % (what, " (8000 events/s, %s)" % args.mix if streamed else "", 100 * cpu))
    finally:
        receiver.close()
        shutil.rmtree(folder)


def against(args, own, page):
    """The page now, another cv_receiver with its page (args.against), and
    the floor page that reads the stream, under the mix at 8000 events a
    second: args.rounds rounds, each the three in turn, so that a machine
    whose speed drifts weighs on all three alike."""
    folder = floor_folder()
    runs = [("before", lambda: Receiver(args.against), page, OVERLAY_READY),
            ("now", lambda: Receiver(own, args.overlay_dir), page, OVERLAY_READY),
            ("floor", lambda: Receiver(own, folder), "%d.html" % (len(FLOOR_PAGES) - 1), FLOOR_READY)]
    figures = {name: [] for name, *_ in runs}
    try:
        for turn in range(args.rounds):
            for name, start, path, ready in runs:
                receiver = start()
                try:
                    figures[name].append(page_cpu(receiver, path, ready, 8000, args.seconds, args.mix,
                                                  name if args.profile else None))
                finally:
                    receiver.close()
                print("overlay side by side: round %d, %s: browser CPU %.1f %% of a core"
                      % (turn + 1, name, 100 * figures[name][-1]))
    finally:
        shutil.rmtree(folder)
    mean = {name: statistics.mean(values) for name, values in figures.items()}
    print("overlay side by side, %s at 8000 events/s, %d rounds: before %.1f %%, now %.1f %% (%.2f of before),"
          " floor %.1f %% (%.2f of before)" % (args.mix, args.rounds, 100 * mean["before"], 100 * mean["now"],
                                               mean["now"] / mean["before"], 100 * mean["floor"],
                                               mean["floor"] / mean["before"]))
    print_profiles()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--show", default="keyboard,mouse", help="the page's show= parameter")
    parser.add_argument("--page", default="", help="more of the page's parameters, e.g. mode=popups")
    parser.add_argument("--players", type=int, default=1, choices=(1, 2))
    parser.add_argument("--mix", choices=("moves", "keys", "play", "aim"), default="moves")
    parser.add_argument("--mixed", dest="mix", action="store_const", const="keys")
    parser.add_argument("--overlay-dir", help="the page's files, over the built-in ones")
    parser.add_argument("--receiver", help="the cv_receiver to measure (an earlier build's), instead of the build's")
    parser.add_argument("--floor", action="store_true", help="the browser's own cost for simple pages, no overlay")
    parser.add_argument("--against", metavar="RECEIVER",
                        help="side by side with another cv_receiver and its page, and the floor, at 8000 events/s")
    parser.add_argument("--rounds", type=int, default=3, help="rounds of --against")
    parser.add_argument("--key-to-frame", action="store_true",
                        help="an XTest press through the real client to the page's frame (needs an X display)")
    parser.add_argument("--profile", action="store_true",
                        help="with --against: where the page's thread spends its time (script, style, layout)")
    args = parser.parse_args()
    own = args.receiver or os.path.join(args.build, "cv_receiver")
    page = "?show=%s" % args.show + ("&client=bench,bench2" if args.players == 2 else "") + \
        ("&" + args.page if args.page else "")
    if args.floor:
        floor(args, own)
        return
    if args.key_to_frame:
        key_to_frame(args, own)
        return
    if args.against:
        against(args, own, page)
        return
    receiver = Receiver(own, args.overlay_dir)
    port = receiver.port
    browser = Browser()
    try:
        browser.open("http://127.0.0.1:%d/%s" % (port, page))
        senders = [Sender("ws://127.0.0.1:%d/" % port, name_block(name)) for name in ("bench", "bench2")[:args.players]]
        sender = senders[0]
        for one in senders:
            one.introduce()
        settle(browser, OVERLAY_READY)
        before = browser_cpu_seconds(browser)
        time.sleep(args.seconds)
        idle = (browser_cpu_seconds(browser) - before) / args.seconds
        print("overlay: browser CPU while idle: %.1f %% of a core" % (100 * idle))
        quiet = latency_ms(browser, sender)
        if quiet:
            print("overlay: batch to lit key, idle: median %.1f ms, max %.1f ms (%d samples)"
                  % (statistics.median(quiet), max(quiet), len(quiet)))
        else:
            print("overlay: batch to lit key: not measured (the page draws no keyboard)")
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
        receiver.close()


if __name__ == "__main__":
    main()
