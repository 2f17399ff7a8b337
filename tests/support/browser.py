"""Debian's headless Chromium driven over the DevTools protocol, with
python3-websockets: a page opened, scripts evaluated in it, screenshots.
Everything stays on 127.0.0.1; the browser's own files live in a
directory of the caller's."""
import asyncio
import base64
import itertools
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading

import websockets

CHROMIUM = shutil.which("chromium-headless-shell") or "/usr/bin/chromium-headless-shell"


class Browser:
    """One headless browser with one page, driven synchronously."""

    def __init__(self, width=1400, height=900):
        self.dir = tempfile.mkdtemp(prefix="cv_browser_")
        env = dict(os.environ, TMPDIR=self.dir, XDG_CONFIG_HOME=self.dir, XDG_CACHE_HOME=self.dir, HOME=self.dir)
        env.pop("DISPLAY", None)
        flags = ["--remote-debugging-port=0", "--remote-debugging-address=127.0.0.1", "--user-data-dir=" + self.dir,
                 "--no-first-run", "--disable-gpu", "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--disable-quic", "--disable-extensions", "--mute-audio",
                 "--window-size=%d,%d" % (width, height)]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            flags.append("--no-sandbox")  # root only: a user's browser keeps its sandbox
        # A session of its own, so that closing it ends its renderers too.
        self.process = subprocess.Popen([CHROMIUM] + flags + ["about:blank"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, env=env, start_new_session=True)
        self.log = []
        address = None
        for line in self.process.stderr:
            self.log.append(line)
            found = re.search(r"DevTools listening on (ws://\S+)", line)
            if found:
                address = found.group(1)
                break
        if not address:
            raise RuntimeError("the browser did not start: " + "".join(self.log))
        # The rest of its chatter is read as it comes, so that it never blocks.
        self.drain = threading.Thread(target=lambda: self.log.extend(self.process.stderr), daemon=True)
        self.drain.start()
        self.loop = asyncio.new_event_loop()
        self.loop_thread = threading.Thread(target=self.loop.run_forever, daemon=True)
        self.loop_thread.start()
        self.ids = itertools.count(1)
        self.pending = {}
        self.events = []
        async def connect():
            return await websockets.connect(address, max_size=None, ping_interval=None)
        self.socket = self._run(connect())
        self.reader = asyncio.run_coroutine_threadsafe(self._read(), self.loop)
        target = self.command("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.command("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.command("Page.enable", session=True)
        self.command("Runtime.enable", session=True)

    def _run(self, coroutine, timeout=30):
        return asyncio.run_coroutine_threadsafe(coroutine, self.loop).result(timeout)

    async def _read(self):
        async for raw in self.socket:
            message = json.loads(raw)
            if "id" in message and message["id"] in self.pending:
                self.pending.pop(message["id"]).set_result(message)
            else:
                self.events.append(message)

    async def _send(self, message):
        future = self.loop.create_future()
        self.pending[message["id"]] = future
        await self.socket.send(json.dumps(message))
        return await future

    def command(self, method, session=False, timeout=30, **params):
        message = {"id": next(self.ids), "method": method, "params": params}
        if session:
            message["sessionId"] = self.session
        reply = self._run(self._send(message), timeout)
        if "error" in reply:
            raise RuntimeError("%s: %s" % (method, reply["error"]))
        return reply.get("result", {})

    def viewport(self, width, height):
        """Sizes the page's viewport, as a browser source of that size would."""
        self.command("Emulation.setDeviceMetricsOverride", session=True, width=width, height=height,
                     deviceScaleFactor=1, mobile=False)

    def open(self, url):
        self.command("Page.navigate", session=True, url=url)

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page."""
        result = self.command("Runtime.evaluate", session=True, expression=expression, returnByValue=True,
                              awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError("in the page: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def screenshot(self, transparent=False, clip=None):
        """The page as PNG bytes; transparent: without the browser's white behind it;
        clip: only the box (x, y, width, height) of the viewport."""
        if transparent:
            self.command("Emulation.setDefaultBackgroundColorOverride", session=True,
                         color={"r": 0, "g": 0, "b": 0, "a": 0})
        box = {"clip": dict(zip(("x", "y", "width", "height"), clip), scale=1)} if clip else {}
        try:
            return base64.b64decode(self.command("Page.captureScreenshot", session=True, format="png",
                                                 **box)["data"])
        finally:
            if transparent:
                self.command("Emulation.setDefaultBackgroundColorOverride", session=True)

    def close(self):
        try:
            self._run(self.socket.close(), 5)
        except Exception:
            pass
        self.loop.call_soon_threadsafe(self.loop.stop)
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait(10)
        self.drain.join(5)
        shutil.rmtree(self.dir, ignore_errors=True)


def png_pixels(data):
    """(width, height, rows of RGBA tuples) of an 8-bit RGB or RGBA PNG."""
    import struct
    import zlib
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    at, chunks, width = 8, b"", 0
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6)
            channels = 4 if color == 6 else 3
        elif kind == b"IDAT":
            chunks += body
        at += 12 + length
    raw, stride, rows, previous = zlib.decompress(chunks), width * channels, [], bytearray(width * channels)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up, corner = previous[i], previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:(x + 1) * channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return width, height, rows
