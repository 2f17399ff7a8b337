"""The overlay page cv_receiver serves, in Debian's headless Chromium driven
over the DevTools protocol: the real cv_client under Xvfb (xdotool, the
scripted virtual pad) through the real cv_receiver to the page; other
senders' batches from python3-websockets; pages of another origin refused."""
import asyncio
import http.server
import json
import os
import re
import signal
import socket
import ssl
import shutil
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request

import websockets

from browser import Browser, png_pixels
from programs import Client, SteppedPad, XServer
from receiver import RECEIVER, ReceiverProcess, http_get
from processes import Kept, eventually, free_port
from wire import (GAMEPAD_ADDED, GAMEPAD_AXIS, GAMEPAD_BUTTON_DOWN, GAMEPAD_BUTTON_UP, GAMEPAD_REMOVED, KEY_PRESSED,
                  KEY_RELEASED, KEYS, MOUSE_MOVED, MOUSE_PRESSED, MOUSE_RELEASED, batch, input_entry, pad_entry,
                  wheel_entry)

DOCS = os.path.join(os.path.dirname(__file__), "..", "..", "docs")


def picture(name):
    """Where a picture for the README is written: the build tree's pictures/ (copied into docs/ by hand
    when the page's look changes), never the checkout."""
    folder = os.environ.get("CV_PICTURES") or os.path.join(tempfile.gettempdir(), "cv_pictures")
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def replay_control(receiver, query):
    """/replay as the receiver's own page asks it: a GET to read, a POST from its origin to change."""
    if not query:
        return receiver.page + "replay"
    return urllib.request.Request(receiver.page + "replay" + query, data=b"", method="POST",
                                  headers={"Origin": receiver.page.rstrip("/")})


class Sender:
    """Batches from python3-websockets, on a loop of its own."""

    def __init__(self, url, origin=None, certificate=None):
        self.loop = asyncio.new_event_loop()
        threading.Thread(target=self.loop.run_forever, daemon=True).start()
        headers = {"Origin": origin} if origin else None
        trust = {"ssl": ssl.create_default_context(cafile=certificate)} if certificate else {}

        async def connect():
            return await websockets.connect(url, compression=None, extra_headers=headers, **trust)
        self.socket = asyncio.run_coroutine_threadsafe(connect(), self.loop).result(10)

    def send(self, message):
        asyncio.run_coroutine_threadsafe(self.socket.send(message), self.loop).result(10)

    def close(self):
        if self.loop.is_running():
            asyncio.run_coroutine_threadsafe(self.socket.close(), self.loop).result(10)
            self.loop.call_soon_threadsafe(self.loop.stop)


class Overlay(unittest.TestCase):
    def setUp(self):
        self.keep = Kept()
        self.browser = self.keep(Browser())

    def tearDown(self):
        self.keep.close()

    def settle(self):
        """Until the page draws no more frames of its own: one that just drew
        its parts fits them to the source, which may ask for a frame more
        (seen on two busy cores), and a count of frames starts after it."""
        self.assertTrue(eventually(lambda: self.browser.evaluate("""new Promise((done) => {
            const drawn = () => +document.getElementById('overlay').dataset.frames, at = drawn();
            requestAnimationFrame(() => requestAnimationFrame(() => done(drawn() === at))); })""")))

    def receiver(self, port=None, listen_host="127.0.0.1", overlay_dir=None, tls=False, also=()):
        """cv_receiver on a port of its own (the one given: restarted on it)."""
        return self.keep(ReceiverProcess(*(["--overlay-dir", overlay_dir] if overlay_dir else []), *also, port=port,
                                         host=listen_host, scheme="wss" if tls else "ws", stdout="none"), "stop")

    def down(self, selector):
        return self.browser.evaluate("[...document.querySelectorAll(%r)].map(e => e.classList.contains('down'))"
                                     % selector)

    def key_down(self, name):
        return self.browser.evaluate(
            "document.querySelector('.key[data-key=\"%s\"]')?.classList.contains('down') === true" % name)

    def open(self, url, receiver=None):
        """Opens the page; with receiver, until its stream is connected."""
        before = receiver.err.text().count("overlay page connected") if receiver else 0
        # The page there now is marked, so that what is looked at next is the new one.
        self.browser.evaluate("window.cvLeaving = true")
        self.browser.open(url)
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "window.cvLeaving !== true && document.readyState === 'complete' &&"
            " document.querySelector('.waiting, .keyboard, .mouse, .pads, .history, .popups, .counters, .log, .bars') !== null")))
        if receiver:
            self.assertTrue(eventually(lambda: receiver.err.text().count("overlay page connected") > before))

    def client_run(self, receiver, *capture, pad=None, xkb_layout=None):
        """The real client on a display of its own (and pad, a SteppedPad)."""
        display = self.keep(XServer())
        env = dict(display.env)
        if xkb_layout:  # the display's layout, before the client reads it
            subprocess.run(["setxkbmap", "-layout", xkb_layout], env=env, check=True, timeout=10)
        client = Client(["-a", receiver.url, "-n", "desk"] + list(capture), env=env, preload_pad=pad or False)

        class Stop:
            def close(self):
                if client.process.poll() is None:
                    client.process.send_signal(signal.SIGINT)
                client.finish()
        self.keep(Stop())
        self.assertTrue(client.wait_for("uiohook started" if "-k" in capture else "Initializing SDL2"))
        return client, lambda *args: subprocess.run(["xdotool"] + list(args), env=env, check=True, timeout=10)

    # --- the real client's input, as the page shows it --------------------------

    def test_keys_and_mouse_of_the_real_client_light_up_and_go_out(self):
        receiver = self.receiver()
        self.open(receiver.page, receiver)
        client, xdotool = self.client_run(receiver, "-k", "-m")
        # The page shows the client once its first batch has come.
        xdotool("mousemove", "100", "100")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.keyboard') !== null")))
        xdotool("keydown", "a")
        self.assertTrue(eventually(lambda: self.key_down("A")), "A held after the press")
        xdotool("keyup", "a")
        self.assertTrue(eventually(lambda: not self.key_down("A")), "A not held after the release")
        xdotool("keydown", "shift", "keydown", "b")
        self.assertTrue(eventually(lambda: self.key_down("B") and self.key_down("SHIFT_L")), "Shift+B lights both")
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "[...document.querySelectorAll('.chord')].some(c => c.textContent === 'Shift+B')")))
        xdotool("keyup", "b", "keyup", "shift")
        self.assertTrue(eventually(lambda: not self.key_down("B") and not self.key_down("SHIFT_L")))
        # Flashes are short: the page's class changes are recorded as they happen.
        self.browser.evaluate("""window.seen = []; new MutationObserver(list => list.forEach(m =>
            window.seen.push(m.target.className))).observe(document.querySelector('.mouse'),
            {subtree: true, attributes: true, attributeFilter: ['class']}); true""")
        xdotool("mousedown", "1")
        self.assertTrue(eventually(lambda: self.down(".mouse .btn.left") == [True]), "the left button held")
        xdotool("mouseup", "1", "click", "5")
        self.assertTrue(eventually(lambda: self.down(".mouse .btn.left") == [False]))
        self.assertTrue(eventually(lambda: self.browser.evaluate("window.seen.includes('wheel down flash')")),
                        "a notch down flashed")

    LIT = "JSON.stringify([...document.querySelectorAll('.key.down')].map(k => [k.dataset.key, k.textContent]))"

    def test_a_layout_switched_while_the_client_runs_is_followed_from_the_next_key(self):
        receiver = self.receiver()
        client, xdotool = self.client_run(receiver, "-k", xkb_layout="us")
        self.open(receiver.page + "?show=keyboard&board=full-iso", receiver)
        legend = lambda name: self.browser.evaluate(
            "document.querySelector('.key[data-key=\"%s\"]')?.firstChild?.textContent" % name)
        xdotool("key", "z")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.keyboard') !== null")))
        display = self.keep.of_kind(XServer)[-1]
        subprocess.run(["setxkbmap", "-layout", "de"], env=display.env, check=True, timeout=10)
        # The change is taken up as the hook handles its next event, which
        # it has named by then: the layout is followed from the event after.
        self.assertTrue(eventually(lambda: xdotool("key", "shift") and any(
            "The keyboard layout changed" in line for line in client.lines)), "".join(client.lines))
        # The keysyms of the German layout: typed on the keys where it has them.
        for keysym, key, cap in (("z", "Y", "Z"), ("y", "Z", "Y"), ("odiaeresis", "SEMICOLON", "\u00d6")):
            with self.subTest(keysym=keysym):
                xdotool("key", keysym)
                self.assertTrue(eventually(lambda: legend(key) == cap), legend(key))
        # A page that asked for its layout keeps it, whatever is typed.
        self.open(receiver.page + "?show=keyboard&layout=us", receiver)
        xdotool("key", "z")
        self.assertTrue(eventually(lambda: receiver.err.text().count("overlay page connected") >= 2))
        xdotool("key", "y")
        self.assertEqual((legend("Y"), legend("Z")), ("Y", "Z"))

    def test_a_german_layout_lights_the_caps_its_user_reads(self):
        import json
        receiver = self.receiver()
        _, xdotool = self.client_run(receiver, "-k", xkb_layout="de")
        # keysym typed on the German layout: the key (named where US has it) and the legend lit.
        cases = (("z", "Y", "Z"), ("y", "Z", "Y"), ("odiaeresis", "SEMICOLON", "\u00d6"),
                 ("ssharp", "MINUS", "\u00df"), ("less", "LESSER_GREATER", "<"))
        self.open(receiver.page + "?show=keyboard,history&layout=de", receiver)
        for keysym, key, legend in cases:
            with self.subTest(keysym=keysym):
                xdotool("keydown", keysym)
                self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(self.LIT)) == [[key, legend]]),
                                self.browser.evaluate(self.LIT))
                xdotool("keyup", keysym)
                self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(self.LIT)) == []))
        self.assertEqual(self.browser.evaluate("document.querySelector('.history').textContent"),
                         "".join(legend for _, _, legend in cases))
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('.key.iso-enter').length"), 1,
                         "the ISO board, by the layout")
        # AltGr (ISO Level 3 Shift, no key code on the wire) lights the right
        # Alt cap, labelled so, and AltGr+Q is one chord.
        xdotool("keydown", "ISO_Level3_Shift")
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(self.LIT)) == [["ALT_R", "AltGr"]]),
                        self.browser.evaluate(self.LIT))
        xdotool("key", "q")
        xdotool("keyup", "ISO_Level3_Shift")
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.history').lastChild?.textContent") == "AltGr+Q"))
        self.assertNotIn("UNDEFINED", self.browser.evaluate("document.body.textContent"))
        # The README's picture of the German board, Ö held.
        self.browser.viewport(1000, 300)
        self.open(receiver.page + "?show=keyboard&layout=de&bg=202020", receiver)
        xdotool("keydown", "odiaeresis")
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(self.LIT)) == [["SEMICOLON", "\u00d6"]]))
        with open(picture("overlay-iso-de.png"), "wb") as f:
            f.write(self.browser.screenshot())
        xdotool("keyup", "odiaeresis")
        # Without layout=, an ISO board learns the legends as the user types:
        # from the typed character, a dead key from its keysym; a character
        # composed after a dead key says nothing of its key.
        self.open(receiver.page + "?show=keyboard&board=full-iso", receiver)
        legend_of = "document.querySelector('.key[data-key=\"%s\"]').textContent"
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.key[data-key=\"Y\"]')?.textContent") == "Y"))
        for keysym in ("z", "odiaeresis", "dead_acute", "e", "less"):
            xdotool("key", keysym)
        self.assertTrue(eventually(lambda: self.browser.evaluate(legend_of % "LESSER_GREATER") == "<"))
        self.assertEqual([self.browser.evaluate(legend_of % k) for k in ("Y", "SEMICOLON", "EQUALS", "E")],
                         ["Z", "\u00d6", "\u00b4", "E"])

    def test_a_pad_appears_moves_and_goes(self):
        receiver = self.receiver()
        self.open(receiver.page, receiver)
        pad = self.keep(SteppedPad())
        self.client_run(receiver, "-g", pad=pad)
        self.assertTrue(pad.step(), "attached")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.pad').length === 1")),
                        "the pad appears")
        self.assertEqual(self.browser.evaluate("document.querySelector('.pad').className"), "pad playstation")
        self.assertTrue(pad.step(), "pressed")
        self.assertTrue(eventually(lambda: self.down(".pad .face.south") == [True]), "its button")
        self.assertTrue(pad.step(), "let go")
        self.assertTrue(eventually(lambda: self.down(".pad .face.south") == [False]))
        self.assertTrue(pad.step(), "moved")
        # 12345 of 32768 is 0.158 of a key's width from the middle (the dot's reach is 0.42 of one).
        stick_x = """(() => { const dot = document.querySelector('.pad .stick .dot:not(.trail)');
          const moved = /translate\\(([-0-9.]+)px/.exec(dot?.style.transform || '');
          const unit = parseFloat(getComputedStyle(document.documentElement).getPropertyValue('--u'));
          return moved ? +(moved[1] / unit).toFixed(3) : null; })()"""
        self.assertTrue(eventually(lambda: abs((self.browser.evaluate(stick_x) or 0) - 0.158) < 0.003),
                        "the stick to 12345: %s" % self.browser.evaluate(stick_x))
        self.assertTrue(pad.step(), "unplugged")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.pad').length === 0"),
                                   timeout=5), "the pad goes on disconnect")

    # --- several clients, the receiver coming and going, bad input -----------------

    def test_two_clients_and_the_client_parameter(self):
        receiver = self.receiver()
        self.open(receiver.page + "?client=bob")
        alice, bob = self.keep(Sender(receiver.url)), self.keep(Sender(receiver.url))
        alice.send(batch("alice", input_entry(KEY_PRESSED, KEYS["A"])))  # A
        bob.send(batch("bob", input_entry(KEY_PRESSED, KEYS["B"])))      # B
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.client-name')?.textContent === 'bob'")))
        self.assertTrue(eventually(lambda: self.key_down("B")))
        self.assertFalse(self.key_down("A"), "alice's key is alice's")
        # Without the parameter: whoever spoke last, also before the page came.
        alice.send(batch("alice", input_entry(KEY_PRESSED, KEYS["C"])))  # C
        self.browser.open(receiver.page)
        self.assertTrue(eventually(lambda: self.browser.evaluate("location.search") == ""))
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.key[data-key=\"C\"]')?.classList.contains('down')")))
        self.assertTrue(self.key_down("A"), "alice's earlier key, told by the receiver's hello")
        bob.close()  # bob leaves: a page on bob waits again
        self.browser.open(receiver.page + "?client=bob")
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "location.search === '?client=bob' && document.querySelector('.waiting')?.textContent.includes('bob')")))

    def test_two_connections_of_one_name_are_one_client_whose_parts_stay(self):
        receiver = self.receiver()
        self.open(receiver.page, receiver)
        first = self.keep(Sender(receiver.url))
        first.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"]),  # A held, pad 7 there
                         pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Pad - PS4 Controller")))
        self.assertTrue(eventually(lambda: self.key_down("A") and self.pads() == 1))
        # A second connection of the same name, with its own pad 7 and key B,
        # comes and goes: what the first holds stays.
        second = Sender(receiver.url)
        second.send(batch("desk", input_entry(KEY_PRESSED, KEYS["B"]),
                          pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Other - XBox One Controller")))
        self.assertTrue(eventually(lambda: self.key_down("B") and self.pads() == 2), "both drawn")
        second.close()
        self.assertTrue(eventually(lambda: not self.key_down("B") and self.pads() == 1), "the second's parts go")
        self.assertTrue(self.key_down("A"), "the first's key stays held")
        first.send(batch("desk", pad_entry(GAMEPAD_BUTTON_DOWN, 7, part=0, down=1)))
        self.assertTrue(eventually(lambda: self.down(".pad .face.south") == [True]), "the first's pad 7 still moves")
        # A page that comes now is told of the one connection left.
        self.browser.open(receiver.page)
        self.assertTrue(eventually(lambda: self.key_down("A") and self.pads() == 1))
        self.assertFalse(self.key_down("B"))

    def test_a_page_is_sent_only_the_parts_it_asks_for(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["Q"])))  # known before the pages come
        everything = {"hello", "key_pressed", "key_released", "mouse_moved", "gamepad_added"}
        cases = (("keyboard", {"hello", "key_pressed", "key_released"}), ("mouse", {"hello", "mouse_moved"}),
                 ("gamepad", {"hello", "gamepad_added"}), ("keyboard,gamepad", everything - {"mouse_moved"}),
                 ("", {"hello"}), ("keyboard,light", {"hello", "key_pressed", "key_released"}), (None, everything))
        loop = asyncio.new_event_loop()
        self.keep(loop)

        async def pages_see():
            pages = [await websockets.connect(receiver.url + "events" + ("" if parts is None else "?parts=" + parts),
                                              compression=None) for parts, _ in cases]
            for entries in ([input_entry(MOUSE_MOVED, x=5, y=5)], [pad_entry(GAMEPAD_ADDED, 7, descriptor=b"pad")],
                            [input_entry(KEY_RELEASED, KEYS["Q"])], [input_entry(KEY_PRESSED, KEYS["W"])]):
                sender.send(batch("desk", *entries))
            # Another client's hello goes to every page, after what came before it.
            marker = Sender(receiver.url)
            marker.send(batch("marker", input_entry(MOUSE_MOVED, x=1, y=1)))
            seen = []
            for page in pages:
                kinds = set()
                while True:
                    events = json.loads(await asyncio.wait_for(page.recv(), 10))
                    if any(e["client"] == "marker" for e in events):
                        break
                    kinds.update(e["event"] for e in events)
                seen.append(kinds)
                await page.close()
            marker.close()
            return seen
        for (parts, expected), kinds in zip(cases, loop.run_until_complete(pages_see())):
            with self.subTest(parts=parts):
                self.assertEqual(kinds, expected)

    def test_motion_alone_comes_to_pages_together_and_anything_else_at_once_after_it(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["Q"])))
        loop = asyncio.new_event_loop()
        self.keep(loop)

        async def page_reads():
            page = await websockets.connect(receiver.url + "events", compression=None)
            await asyncio.wait_for(page.recv(), 10)  # the hello
            # As fast as they go, well inside one interval of the pages:
            # pointer moves and a stick's axis, each batch of one or the other.
            for n in range(40):
                sender.send(batch("desk", input_entry(MOUSE_MOVED, x=n, y=1) if n % 2 else
                                  pad_entry(GAMEPAD_AXIS, 7, part=1, value=n)))
            sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["Q"])))
            messages, events = 0, []
            while not any(e["event"] == "key_released" for e in events):
                events += json.loads(await asyncio.wait_for(page.recv(), 10))
                messages += 1
            await page.close()
            return messages, events
        messages, events = loop.run_until_complete(page_reads())
        self.assertEqual([e.get("x", e.get("value")) for e in events if e["event"] in ("mouse_moved", "gamepad_axis")],
                         list(range(40)), "all the motion, in order")
        self.assertEqual(events[-1]["event"], "key_released", "the key after the motion held before it")
        self.assertLessEqual(messages, 20, "40 batches of motion came as far fewer messages")

    BADGES = "JSON.stringify([...document.querySelectorAll('.popups .badge')].map(b => " \
             "[b.querySelector('.text').textContent, b.classList.contains('held')]))"

    def test_pop_ups_show_what_is_pressed_count_repeats_and_fade(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(MOUSE_MOVED, x=1, y=1)))
        self.open(receiver.page + "?mode=popups&fade=0.4", receiver)
        badges = lambda: json.loads(self.browser.evaluate(self.BADGES))
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('.key').length"), 0, "pop-ups alone")
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        self.assertTrue(eventually(lambda: badges() == [["W", True]]), badges())
        # Held long enough, the badge says for how long (the page's own time).
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.popups .badge .time').textContent").endswith(" s")))
        sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["W"])))
        self.assertTrue(eventually(lambda: badges() == [["W", False]]))
        self.assertTrue(eventually(lambda: badges() == []), "gone after its time and its fade")
        # Three presses of W: one badge; a chord, a click and a wheel notch after it.
        sender.send(batch("desk", *[input_entry(kind, KEYS["W"]) for _ in range(3) for kind in (KEY_PRESSED, KEY_RELEASED)],
                          input_entry(KEY_PRESSED, KEYS["CONTROL_L"]), input_entry(KEY_PRESSED, KEYS["S"]),
                          input_entry(KEY_RELEASED, KEYS["S"]), input_entry(KEY_RELEASED, KEYS["CONTROL_L"]),
                          input_entry(MOUSE_PRESSED, 1), wheel_entry(-1)))
        self.assertTrue(eventually(lambda: badges() == [["W \u00d73", False], ["Ctrl+S", False], ["Left click", True],
                                                        ["Wheel \u2191", False]]), badges())
        sender.send(batch("desk", input_entry(MOUSE_RELEASED, 1)))
        self.assertTrue(eventually(lambda: badges() == []))
        # The README's picture.
        self.browser.viewport(700, 160)
        self.open(receiver.page + "?mode=popups&fade=30&bg=202020", receiver)
        sender.send(batch("desk", *[input_entry(kind, KEYS["W"]) for _ in range(3) for kind in (KEY_PRESSED, KEY_RELEASED)],
                          input_entry(KEY_PRESSED, KEYS["CONTROL_L"]), input_entry(KEY_PRESSED, KEYS["SHIFT_L"]),
                          input_entry(KEY_PRESSED, KEYS["S"]), input_entry(KEY_RELEASED, KEYS["S"]),
                          input_entry(KEY_RELEASED, KEYS["SHIFT_L"]), input_entry(KEY_RELEASED, KEYS["CONTROL_L"]),
                          input_entry(KEY_PRESSED, KEYS["SPACE"]), input_entry(MOUSE_PRESSED, 2)))
        self.assertTrue(eventually(lambda: len(badges()) == 4))
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.popups .badge.held .time').textContent").endswith(" s")))
        with open(picture("overlay-popups.png"), "wb") as f:
            f.write(self.browser.screenshot())
        sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["SPACE"]), input_entry(MOUSE_RELEASED, 2)))

    def test_counters_count_presses_on_the_caps_and_over_windows(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(MOUSE_MOVED, x=1, y=1)))
        self.open(receiver.page + "?show=keyboard&counters=1", receiver)
        presses = [KEYS["A"]] * 5 + [KEYS["B"]] * 2
        sender.send(batch("desk", *[input_entry(kind, code) for code in presses for kind in (KEY_PRESSED, KEY_RELEASED)],
                          input_entry(MOUSE_PRESSED, 1), input_entry(MOUSE_RELEASED, 1)))
        count_of = "document.querySelector('.key[data-key=\"%s\"] .count')?.textContent"
        self.assertTrue(eventually(lambda: self.browser.evaluate(count_of % "A") == "5"))
        self.assertEqual(self.browser.evaluate(count_of % "B"), "2")
        self.assertIn(self.browser.evaluate(count_of % "C"), (None, ""))
        text = self.browser.evaluate("document.querySelector('.counters').textContent")
        found = re.match(r"^(\d+) presses \u00b7 (\d+) KPS \(most (\d+)\) \u00b7 (\d+) CPS \u00b7 (\d+) APM$", text)
        self.assertTrue(found, text)
        self.assertEqual(int(found.group(1)), 7)
        self.assertLessEqual(abs(int(found.group(2)) - 7), 1, "the burst's keys in the last second")
        self.assertEqual(int(found.group(5)), 8, "keys and the click, in the last minute")
        # The keys-a-second window moves on by itself.
        self.assertTrue(eventually(lambda: " 0 KPS (most 7) " in self.browser.evaluate(
            "document.querySelector('.counters').textContent"), timeout=5), "the most in a second stays")
        # Heat: the most pressed key the hottest.
        heat = "getComputedStyle(document.querySelector('.key[data-key=\"%s\"]')).getPropertyValue('--heat').trim()"
        self.assertEqual((self.browser.evaluate(heat % "A"), self.browser.evaluate(heat % "B")), ("1.00", "0.40"))

    def test_the_most_keys_a_second_is_a_bursts_rate_and_the_graph_marks_it(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        self.browser.viewport(900, 420)
        self.open(receiver.page + "?show=keyboard&board=60&counters=graph&graph=15&bg=202020", receiver)
        # Eleven seconds of play by the records' own times, in one message: steady rates around a burst of
        # 30 presses 40 ms apart (25 a second); a window across a burst's edge holds fewer.
        entries, at, presses = [], 100000, 0
        for rate, seconds, key in ((3, 2, "A"), (6, 2, "S"), (10, 1.5, "D"), (25, 1.2, "F"), (8, 2, "J"), (4, 1, "K")):
            for i in range(round(rate * seconds)):
                entries += [input_entry(KEY_PRESSED, KEYS[key], time=at), input_entry(KEY_RELEASED, KEYS[key], time=at + 15)]
                at += 1000 // rate
                presses += 1
        entries += [input_entry(kind, 1, time=at + 10 * i) for i in range(3) for kind in (MOUSE_PRESSED, MOUSE_RELEASED)]
        sender.send(batch("desk", *entries))
        line = "document.querySelector('.counters .plate')?.textContent || ''"
        self.assertTrue(eventually(lambda: self.browser.evaluate(line).startswith("%d presses" % presses)),
                        self.browser.evaluate(line))
        self.assertRegex(self.browser.evaluate(line), r" KPS \(most 25\) \u00b7 [0-3] CPS \u00b7 %d APM$" % (presses + 3))
        self.assertEqual(self.browser.evaluate("document.querySelector('.graph .most-figure').textContent"), "most 25")
        with open(picture("overlay-graph.png"), "wb") as f:  # the README's picture
            f.write(self.browser.screenshot())
        # The receiver counted them by the same times: a page opened now starts from its most.
        self.open(receiver.page + "?show=keyboard&board=60&counters=1", receiver)
        self.assertTrue(eventually(lambda: "(most 25)" in (self.browser.evaluate(
            "document.querySelector('.counters')?.textContent") or "")))
        # A page reloaded (a browser source restarted) goes on with the graph
        # and the actions a minute where they were: the receiver keeps the
        # last minutes of presses and gives them in the hello.
        drawn = "document.querySelector('.graph .area')?.getAttribute('points') || ''"
        self.open(receiver.page + "?show=keyboard&board=60&counters=graph&graph=15&bg=202020", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.graph .most-figure')?.textContent") == "most 25"))
        self.assertRegex(self.browser.evaluate(line), r" \u00b7 %d APM$" % (presses + 3))
        heights = [float(point.split(",")[1]) for point in self.browser.evaluate(drawn).split()[1:-1]]
        self.assertGreater(sum(height < 1 for height in heights), 20, "the seconds of play drawn")

    # (descriptor as the client sends it, the pad's classes, south/east/west/north labels, extra buttons drawn)
    PADS = (
        ("Xbox Series X Controller - XBox One Controller", "pad xbox", ["A", "B", "X", "Y"], [15]),
        ("Xbox Elite Wireless Controller - XBox One Controller", "pad xbox", ["A", "B", "X", "Y"], [15, 16, 17, 18, 19]),
        ("PS4 Controller - PS4 Controller", "pad playstation", ["\u2715", "\u25cb", "\u25a1", "\u25b3"], [20]),
        ("DualSense Wireless Controller - PS5 Controller", "pad playstation ps5",
         ["\u2715", "\u25cb", "\u25a1", "\u25b3"], [15, 20]),
        ("Nintendo Switch Pro Controller - Nintendo Switch Pro Controller", "pad switch", ["B", "A", "Y", "X"], [15]),
        ("Nintendo Switch Joy-Con (L) - Nintendo Switch Joy-Con", "pad joycon-left half",
         ["\u25bc", "\u25b6", "\u25c0", "\u25b2"], [15]),
        ("Nintendo Switch Joy-Con (R) - Nintendo Switch Joy-Con", "pad joycon-right half", ["B", "A", "Y", "X"], []),
        ("Nintendo Switch Joy-Con (L/R) - Nintendo Switch Joy-Con", "pad switch", ["B", "A", "Y", "X"], [15]),
        ("Nintendo GameCube Controller - Game Controller", "pad gamecube", ["A", "X", "B", "Y"], []),
        ("Some Pad - Game Controller", "pad generic", ["1", "2", "3", "4"], []),
    )

    def test_every_controller_is_drawn_as_itself_in_rows_that_do_not_overlap(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", *[pad_entry(GAMEPAD_ADDED, i, descriptor=d.encode()) for i, (d, *_) in enumerate(self.PADS)]))
        self.browser.viewport(1000, 900)
        self.open(receiver.page + "?show=gamepad", receiver)
        self.assertTrue(eventually(lambda: self.pads() == len(self.PADS)))
        drawn = json.loads(self.browser.evaluate("""JSON.stringify([...document.querySelectorAll('.pad')].map(p => [
            p.className, ['0', '1', '2', '3'].map(n => p.querySelector('.b[data-button="' + n + '"]').textContent),
            [15, 16, 17, 18, 19, 20].filter(n => p.querySelector('.b[data-button="' + n + '"]'))]))"""))
        for (descriptor, classes, faces, extra), (got_classes, got_faces, got_extra) in zip(self.PADS, drawn):
            with self.subTest(descriptor=descriptor):
                self.assertEqual((got_classes, got_faces, got_extra), (classes, faces, extra))
        # An Elite's paddles by SDL's numbers: 16, 18 the right hand's upper and
        # lower (P1, P2), 17, 19 the left hand's (P3, P4); a generic pad's
        # triggers are no Nintendo's.
        paddles = json.loads(self.browser.evaluate("""JSON.stringify([16, 17, 18, 19].map(n =>
            document.querySelectorAll('.pad')[1].querySelector('.b[data-button="' + n + '"]').textContent))"""))
        self.assertEqual(paddles, ["P1", "P3", "P2", "P4"])
        self.assertEqual(self.browser.evaluate(
            "[...document.querySelector('.pad.generic').querySelectorAll('.trigger span')].map(s => s.textContent).join()"),
            "L2,R2")
        # The pads wrap into rows; no pad's box, its triggers included, meets another's.
        boxes = json.loads(self.browser.evaluate("""JSON.stringify([...document.querySelectorAll('.pad')].map(p => {
            const all = [p, ...p.querySelectorAll('.trigger, .shoulder')].map(e => e.getBoundingClientRect());
            return [Math.min(...all.map(r => r.left)), Math.min(...all.map(r => r.top)),
                    Math.max(...all.map(r => r.right)), Math.max(...all.map(r => r.bottom))]; }))"""))
        self.assertGreater(len({round(top) for _, top, _, _ in boxes}), 1, "more than one row")
        for i, a in enumerate(boxes):
            for b in boxes[i + 1:]:
                self.assertFalse(a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3], (a, b))
        # The touchpad, the misc button and a paddle light; a pad not known
        # to have paddles gets them drawn once one is used.
        sender.send(batch("desk", pad_entry(GAMEPAD_BUTTON_DOWN, 3, 20, down=1), pad_entry(GAMEPAD_BUTTON_DOWN, 3, 15, down=1),
                          pad_entry(GAMEPAD_BUTTON_DOWN, 1, 16, down=1), pad_entry(GAMEPAD_BUTTON_DOWN, 0, 19, down=1)))
        lit = "JSON.stringify([...document.querySelectorAll('.pad .b.down')].map(b => b.dataset.button).sort())"
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(lit)) == ["15", "16", "19", "20"]),
                        self.browser.evaluate(lit))
        # A stick moved leaves a short trail, which fades.
        self.browser.evaluate("""window.trailSeen = 0; new MutationObserver(list => { for (const m of list)
            window.trailSeen = Math.max(window.trailSeen, +m.target.style.opacity || 0); })
            .observe(document.querySelector('.pad .stick'), {subtree: true, attributes: true, attributeFilter: ['style']}); true""")
        sender.send(batch("desk", pad_entry(GAMEPAD_AXIS, 0, 0, 20000)))
        sender.send(batch("desk", pad_entry(GAMEPAD_AXIS, 0, 0, -20000)))
        self.assertTrue(eventually(lambda: self.browser.evaluate("window.trailSeen") > 0))
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "[...document.querySelectorAll('.pad .dot.trail')].every(d => (+d.style.opacity || 0) === 0)")))
        # Its title as long as its plate holds (never cut), the whole in the element's title.
        title = json.loads(self.browser.evaluate("""JSON.stringify((t => [t.textContent, t.title,
            t.scrollWidth <= t.clientWidth + 1])(document.querySelector('.pad .title')))"""))
        self.assertTrue(title[0].startswith("P1 \u00b7 Xbox"), title)
        self.assertEqual(title[1:], ["Xbox Series X Controller - XBox One Controller", True])
        # The README's picture of a Switch Pro pad, B and the left stick pushed.
        self.browser.viewport(420, 300)
        self.open(receiver.page + "?show=gamepad&bg=202020&client=pro", receiver)
        pro = self.keep(Sender(receiver.url))
        pro.send(batch("pro", pad_entry(GAMEPAD_ADDED, 1, descriptor=self.PADS[4][0].encode()),
                       pad_entry(GAMEPAD_BUTTON_DOWN, 1, 0, down=1), pad_entry(GAMEPAD_AXIS, 1, 0, -20000),
                       pad_entry(GAMEPAD_AXIS, 1, 5, 30000)))
        self.assertTrue(eventually(lambda: self.down(".pad .face.south") == [True]))
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.getAnimations().length") == 0))
        with open(picture("overlay-switch-pro.png"), "wb") as f:
            f.write(self.browser.screenshot())

    def test_several_players_each_in_a_panel_of_their_own(self):
        import json
        receiver = self.receiver()
        alice = self.keep(Sender(receiver.url))
        bob_keys = self.keep(Sender(receiver.url))
        bob_pad = self.keep(Sender(receiver.url))
        alice.send(batch("alice", input_entry(KEY_PRESSED, KEYS["W"])))
        bob_keys.send(batch("bob", input_entry(KEY_PRESSED, KEYS["B"])))
        bob_pad.send(batch("bob", pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Wireless Controller - PS4 Controller")))
        self.browser.viewport(1280, 720)
        self.open(receiver.page + "?client=alice,bob&show=keyboard,gamepad", receiver)
        panels = """JSON.stringify([...document.querySelectorAll('.player')].map(p => [p.dataset.client,
            p.querySelector('.client-name').textContent, [...p.querySelectorAll('.key.down')].map(k => k.dataset.key),
            p.querySelectorAll('.pad').length]))"""
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(panels)) ==
                                   [["alice", "alice", ["W"], 0], ["bob", "bob", ["B"], 1]]), self.browser.evaluate(panels))
        # Bob's input changes nothing of Alice's panel; a client not listed draws no frame.
        self.browser.evaluate("""window.aliceChanges = 0; new MutationObserver(list => { window.aliceChanges += list.length; })
            .observe(document.querySelector('.player[data-client="alice"]'),
                     {subtree: true, attributes: true, childList: true, characterData: true}); true""")
        bob_keys.send(batch("bob", input_entry(KEY_RELEASED, KEYS["B"]), input_entry(KEY_PRESSED, KEYS["N"])))
        bob_pad.send(batch("bob", pad_entry(GAMEPAD_BUTTON_DOWN, 7, 0, down=1)))
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(panels))[1][2] == ["N"]))
        self.assertTrue(eventually(lambda: self.down('.player[data-client="bob"] .pad .face.south') == [True]))
        self.assertEqual(self.browser.evaluate("window.aliceChanges"), 0)
        # Carol's batches, each seen by a reader of the stream of its own
        # before the next is sent, then one of Alice's: one frame, hers.
        self.settle()
        frames = self.browser.evaluate("+document.getElementById('overlay').dataset.frames")
        carol = self.keep(Sender(receiver.url))
        loop = asyncio.new_event_loop()
        self.keep(loop)

        async def carol_plays():
            reader = await websockets.connect(receiver.url + "events", compression=None)
            await asyncio.wait_for(reader.recv(), 10)  # the hellos
            for key in ("C", "D", "E", "F"):
                carol.send(batch("carol", input_entry(KEY_PRESSED, KEYS[key]), input_entry(KEY_RELEASED, KEYS[key])))
                while not any(e["client"] == "carol" for e in json.loads(await asyncio.wait_for(reader.recv(), 10))):
                    pass
            await reader.close()
        loop.run_until_complete(carol_plays())
        alice.send(batch("alice", input_entry(KEY_RELEASED, KEYS["W"])))
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(panels))[0][2] == []))
        self.assertEqual(self.browser.evaluate("+document.getElementById('overlay').dataset.frames"), frames + 1,
                         "one frame, for alice; none for carol")

        def inside():
            boxes, (width, height) = json.loads(self.browser.evaluate(self.BOXES))
            return bool(boxes) and all(l >= -0.5 and t >= -0.5 and r <= width + 0.5 and b <= height + 0.5
                                       for l, t, r, b in boxes)
        self.assertTrue(eventually(inside), "both panels fitted")
        # The README's picture of two players side by side.
        self.browser.viewport(1400, 420)
        self.open(receiver.page + "?client=alice,bob&show=keyboard,gamepad&board=tkl&bg=202020", receiver)
        alice.send(batch("alice", input_entry(KEY_PRESSED, KEYS["W"])))
        self.assertTrue(eventually(lambda: len(json.loads(self.browser.evaluate(panels))) == 2 and
                                   json.loads(self.browser.evaluate(panels))[0][2] == ["W"]))
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.getAnimations().length") == 0))
        with open(picture("overlay-two-players.png"), "wb") as f:
            f.write(self.browser.screenshot())

    def test_keypad_dot_lights_its_cap_for_both_codes_and_a_late_page_sees_the_locks(self):
        receiver = self.receiver()
        self.open(receiver.page, receiver)
        sender = self.keep(Sender(receiver.url))
        for code in (0x83, 0x82):  # KP_SEPARATOR (the hook's keypad "."), KP_DECIMAL
            with self.subTest(code=code):
                sender.send(batch("desk", input_entry(KEY_PRESSED, code)))
                self.assertTrue(eventually(lambda: self.key_down("KP_DECIMAL")))
                sender.send(batch("desk", input_entry(KEY_RELEASED, code)))
                self.assertTrue(eventually(lambda: not self.key_down("KP_DECIMAL")))
        # Caps Lock switched on before the page came: its light is on at once.
        caps_light = lambda: self.browser.evaluate(
            "document.querySelector('.key[data-key=\"CAPS_LOCK\"] .led')?.classList.contains('on') === true")
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["K"], mask=1 << 14),
                          input_entry(KEY_RELEASED, KEYS["K"], mask=1 << 14)))
        self.assertTrue(eventually(caps_light), "this page saw it: so has the receiver")
        self.browser.open(receiver.page + "?show=keyboard")
        self.assertTrue(eventually(lambda: self.browser.evaluate("location.search") == "?show=keyboard"))
        self.assertTrue(eventually(caps_light), "a page that comes later")

    def test_a_page_that_comes_late_sees_what_the_pads_hold(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 4, descriptor=b"Xbox Series X Controller - Xbox One"),
                          pad_entry(GAMEPAD_BUTTON_DOWN, 4, 0, down=1), pad_entry(GAMEPAD_BUTTON_DOWN, 4, 9, down=1),
                          pad_entry(GAMEPAD_BUTTON_DOWN, 4, 17, down=1), pad_entry(GAMEPAD_BUTTON_UP, 4, 9),
                          pad_entry(GAMEPAD_AXIS, 4, 0, 20000), pad_entry(GAMEPAD_AXIS, 4, 5, 30000),
                          pad_entry(GAMEPAD_AXIS, 4, 1, 9000), pad_entry(GAMEPAD_AXIS, 4, 1, 0)))
        loop = asyncio.new_event_loop()
        self.keep(loop)

        async def hello():  # what the receiver tells a stream that comes now
            async with websockets.connect(receiver.url + "events", compression=None) as page:
                while True:
                    for event in json.loads(await asyncio.wait_for(page.recv(), 10)):
                        if event["event"] == "hello" and event["pads"]:
                            return event["pads"]
        self.assertEqual(loop.run_until_complete(hello()),
                         [{"id": 4, "descriptor": "Xbox Series X Controller - Xbox One", "buttons": [0, 17],
                           "axes": {"0": 20000, "5": 30000}}], "held, and the axes not at rest")
        self.open(receiver.page + "?show=gamepad", receiver)
        lit = "JSON.stringify([...document.querySelectorAll('.pad .b.down')].map(b => b.dataset.button).sort())"
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(lit)) == ["0", "17"]),
                        self.browser.evaluate(lit))  # a paddle held: the pad's paddles are drawn
        self.assertRegex(self.browser.evaluate("document.querySelector('.pad .stick .dot:not(.trail)').style.transform"),
                         r"^translate\([1-9][0-9.]*px, 0(\.0)?px\)$", "the left stick pushed right")
        self.assertEqual(self.browser.evaluate("[...document.querySelectorAll('.pad .trigger .fill')]"
                                               ".map(f => Math.round(parseFloat(f.style.width) || 0)).join()"),
                         "0,92", "the right trigger most of the way")

    def test_a_transparent_page_shows_nothing_but_input(self):
        receiver = self.receiver()
        self.open(receiver.page, receiver)
        self.assertTrue(eventually(lambda: "waiting for a client" in self.browser.evaluate("document.title")),
                        "the status is in the tab's title")
        self.browser.command("Emulation.setDeviceMetricsOverride", session=True, width=800, height=300,
                             deviceScaleFactor=1, mobile=False)
        _, _, rows = png_pixels(self.browser.screenshot(transparent=True))
        self.assertEqual({pixel[3] for row in rows for pixel in row}, {0}, "nothing drawn while waiting")
        # Mouse moves change nothing a keyboard-only page shows: no frame.
        sender = self.keep(Sender(receiver.url))
        self.browser.open(receiver.page + "?show=keyboard")
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"])))
        self.assertTrue(eventually(lambda: self.key_down("A")))
        frames = lambda: int(self.browser.evaluate("document.getElementById('overlay').dataset.frames"))
        self.settle()
        before = frames()
        for i in range(50):
            sender.send(batch("desk", *[input_entry(MOUSE_MOVED, x=i, y=j)
                                        for j in range(20)]))
        sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["A"])))
        self.assertTrue(eventually(lambda: not self.key_down("A")))
        self.assertEqual(frames() - before, 1, "one frame, the key's; none for 1000 moves")

    def pads(self):
        return self.browser.evaluate("document.querySelectorAll('.pad').length")

    def test_the_page_survives_the_receiver_and_malformed_batches(self):
        receiver = self.receiver()
        self.open(receiver.page)
        sender = Sender(receiver.url)
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"])))
        self.assertTrue(eventually(lambda: self.key_down("A")))
        port = receiver.port
        receiver.stop()
        self.assertTrue(eventually(lambda: "went away" in self.browser.evaluate(
            "document.getElementById('status').textContent")), "the page says so")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.key.down') === null")),
                        "and lets go of every key")
        receiver = self.receiver(port=port)
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.getElementById('status').hidden"), timeout=15), "connected again")
        sender = self.keep(Sender(receiver.url))
        sender.send(b"\x05 too short to be a batch")
        self.assertTrue(eventually(lambda: "malformed" in self.browser.evaluate(
            "document.getElementById('status').textContent")), "the error is shown")
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["D"])))  # D
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.key[data-key=\"D\"]')?.classList.contains('down')")), "and the page works on")

    # --- nobody else reads the keys -----------------------------------------------

    def test_pages_of_another_origin_are_refused(self):
        receiver = self.receiver()
        handler = type("Page", (http.server.BaseHTTPRequestHandler,), {
            "do_GET": lambda self: (self.send_response(200), self.send_header("Content-Type", "text/html"),
                                    self.end_headers(), self.wfile.write(b"<!doctype html><p>elsewhere")),
            "log_message": lambda *args: None})
        other = http.server.HTTPServer(("127.0.0.1", 0), handler)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        self.keep(other, "shutdown")
        self.browser.open("http://127.0.0.1:%d/" % other.server_address[1])
        eventually(lambda: self.browser.evaluate("document.readyState === 'complete'"))
        attempt = """new Promise(done => { const s = new WebSocket('ws://127.0.0.1:%d%s');
            s.onopen = () => done('open'); s.onclose = () => done('refused'); })"""
        for path in ("/events", "/"):
            with self.subTest(path=path):
                self.assertEqual(self.browser.evaluate(attempt % (receiver.port, path)), "refused")
        log = receiver.stop()[1]
        # Once a minute per peer and cause, however often it tries.
        self.assertEqual(log.count("error: refused a WebSocket from"), 1, log)
        self.assertIn("it came from a page of http://127.0.0.1:%d, another site" % other.server_address[1], log)

    def test_the_page_over_https_hears_its_wss_receiver(self):
        receiver = self.receiver(tls=True)
        self.assertTrue(receiver.certificate, receiver.err.lines)
        # The browser takes the receiver's own certificate as a user's
        # browser source would once told to trust it.
        self.browser.command("Security.setIgnoreCertificateErrors", ignore=True)
        self.open(receiver.page, receiver)
        sender = self.keep(Sender(receiver.url, certificate=receiver.certificate))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["K"])))
        self.assertTrue(eventually(lambda: self.key_down("K")), receiver.err.text())
        log = receiver.stop()[1]
        self.assertNotIn("refused a WebSocket", log)

    def test_the_page_from_localhost_may_read_the_receiver_on_127_0_0_1(self):
        receiver = self.receiver()
        self.browser.open("http://localhost:%d/" % receiver.port)
        eventually(lambda: self.browser.evaluate("document.readyState === 'complete'"))
        self.assertEqual(self.browser.evaluate("""new Promise(done => {
            const s = new WebSocket('ws://127.0.0.1:%d/events'); s.onopen = () => done('open');
            s.onclose = () => done('refused'); })""" % receiver.port), "open")
        # A capture client sending a foreign Origin is refused as well, also
        # one whose name only begins like a loopback address.
        for origin in ("http://evil.localhost:%d", "http://127.0.0.1.evil.example:%d", "http://localhost:1%d"):
            with self.subTest(origin=origin), self.assertRaises(websockets.exceptions.InvalidStatusCode):
                Sender(receiver.url, origin=origin % receiver.port)

    def test_a_receiver_on_every_address_shows_its_token_once(self):
        receiver = self.receiver(listen_host="0.0.0.0")
        log = receiver.stop()[1]
        self.assertEqual(log.count("info: other machines need the token: on the gaming PC, cv_client -a ws://"), 1, log)
        self.assertNotIn("warning", log)

    # --- how it looks -----------------------------------------------------------------

    # Every drawn box of the page, and the viewport: [[left, top, right, bottom], ...], [width, height].
    BOXES = """JSON.stringify([[...document.querySelectorAll('#overlay *')].map(e => e.getBoundingClientRect())
        .filter(r => r.width && r.height).map(r => [r.left, r.top, r.right, r.bottom]), [innerWidth, innerHeight]])"""

    def test_an_overlay_dir_serves_the_users_files_and_nothing_outside_it(self):
        base = tempfile.mkdtemp(prefix="cv_overlay_dir_")
        self.addCleanup(shutil.rmtree, base, True)
        mine = os.path.join(base, "mine")
        os.makedirs(os.path.join(mine, "sub"))
        with open(os.path.join(mine, "overlay.css"), "w") as f:
            f.write(".key { color: red; } /* mine */")
        with open(os.path.join(mine, "sub", "board.json"), "w") as f:
            f.write('{"keys": []}')
        with open(os.path.join(base, "secret.css"), "w") as f:
            f.write("secret")
        os.symlink(os.path.join(base, "secret.css"), os.path.join(mine, "link.css"))
        os.symlink(base, os.path.join(mine, "up"))
        receiver = ReceiverProcess("--overlay-dir", mine, stdout="none")
        port = receiver.port

        get = lambda target: http_get(port, target)
        try:
            self.assertEqual(get("/overlay.css"), (200, b".key { color: red; } /* mine */"))
            self.assertEqual(get("/sub/board.json"), (200, b'{"keys": []}'))
            status, body = get("/stream.js")  # not in the directory: the built-in one
            self.assertEqual(status, 200)
            self.assertIn(b"WebSocket", body)
            for target in ("/../secret.css", "/sub/../../secret.css", "/%2e%2e/secret.css", "/..%2fsecret.css",
                           "/link.css", "/up/secret.css", "//etc/passwd", "/sub//board.json", "/./overlay.css",
                           "/C:\\secret.css"):
                with self.subTest(target=target):
                    status, body = get(target)
                    self.assertEqual(status, 404, body)
                    self.assertNotIn(b"secret", body)
        finally:
            receiver.stop()
        bad = subprocess.run([RECEIVER, "--overlay-dir", os.path.join(base, "none")], capture_output=True, text=True,
                             timeout=10)
        self.assertEqual(bad.returncode, 1)
        self.assertIn("error: cannot serve the overlay from", bad.stderr)

    def test_layout_files_draw_their_keys_and_the_shipped_ones_are_the_built_in_boards(self):
        import json
        base = tempfile.mkdtemp(prefix="cv_layouts_")
        self.addCleanup(shutil.rmtree, base, True)
        three = {"keys": [{"name": "W", "legend": "Up", "x": 1, "y": 0},
                          {"name": "A", "legend": "Left", "x": 0, "y": 1},
                          {"name": "SPACE", "legend": "Jump", "x": 0, "y": 2, "width": 3}],
                 "mouse": {"x": 4, "y": 0}}
        with open(os.path.join(base, "three.json"), "w") as f:
            json.dump(three, f)
        with open(os.path.join(base, "broken.json"), "w") as f:
            f.write("{ not json")
        receiver = self.receiver(overlay_dir=base)
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        self.open(receiver.page + "?show=keyboard,mouse&layout-file=three.json", receiver)
        drawn = "JSON.stringify([...document.querySelectorAll('.key')].map(k => [k.dataset.key, k.textContent]))"
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(drawn)) ==
                                   [["W", "Up"], ["A", "Left"], ["SPACE", "Jump"]]), self.browser.evaluate(drawn))
        self.assertTrue(eventually(lambda: self.key_down("W")))
        box = "JSON.stringify(document.querySelector('%s').getBoundingClientRect())"
        keyboard, mouse = json.loads(self.browser.evaluate(box % ".keyboard")), json.loads(self.browser.evaluate(box % ".mouse"))
        self.assertGreaterEqual(mouse["left"], keyboard["right"] - 1, "the mouse where the file puts it")
        # A file that cannot be read leaves the built-in board, and says so in the title.
        self.open(receiver.page + "?show=keyboard&layout-file=broken.json", receiver)
        self.assertTrue(eventually(lambda: "layout file could not be read" in self.browser.evaluate("document.title")))
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.key').length") == 104))
        # The shipped examples, one per built-in board, are written from the
        # boards themselves and drawn by the page exactly as the boards are.
        layouts = os.path.join(DOCS, "layouts")
        os.makedirs(layouts, exist_ok=True)
        # The page's board, from its own modules (no layout= here: the form is board='s or ANSI).
        as_file = """Promise.all(['/params.js', '/boards.js', '/legends.js'].map((m) => import(m)))
          .then(([params, boards, legends]) => {
            const { values } = params.readParams(location.search), board = params.boardOf(values);
            const { capLabel } = legends.createLegends(values.layout);
            return JSON.stringify({keys: boards.boardKeys(board.size, board.iso === true)
              .map(([name, , x, y, width, height, shape]) =>
                Object.assign({name, legend: capLabel(name), x, y, width, height}, shape ? {shape} : {}))}); })"""
        geometry = "JSON.stringify([...document.querySelectorAll('.key')].map(k => " \
                   "[k.dataset.key, k.textContent, k.className, k.style.left, k.style.top, k.style.width, k.style.height]))"
        boards = ("full", "tkl", "75", "60", "wasd", "numpad", "full-iso", "tkl-iso", "75-iso", "60-iso", "wasd-iso")
        built = {}
        for board in boards:
            self.open(receiver.page + "?show=keyboard&board=" + board, receiver)
            self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.key').length") > 0 and
                                       (board == "numpad" or self.key_down("W"))))
            keys = json.loads(self.browser.evaluate(as_file))["keys"]
            with open(os.path.join(layouts, board + ".json"), "w", encoding="utf-8") as f:
                f.write('{"keys": [\n' + ",\n".join("  " + json.dumps(k, ensure_ascii=False) for k in keys) + "\n]}\n")
            built[board] = self.browser.evaluate(geometry)
        shipped = self.receiver(overlay_dir=layouts)
        self.keep(Sender(shipped.url)).send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        for board in boards:
            with self.subTest(board=board):
                self.open(shipped.page + "?show=keyboard&layout-file=%s.json" % board, shipped)
                self.assertTrue(eventually(lambda: self.browser.evaluate(geometry) == built[board]),
                                (self.browser.evaluate(geometry), built[board]))


    # --- image skins ---------------------------------------------------------------------

    def skins(self, **folders):
        """An --overlay-dir whose skins/ holds folders: name -> {file: text}."""
        base = tempfile.mkdtemp(prefix="cv_skins_")
        self.addCleanup(shutil.rmtree, base, True)
        for name, files in folders.items():
            os.makedirs(os.path.join(base, "skins", name))
            for file, text in files.items():
                with open(os.path.join(base, "skins", name, file), "wb" if isinstance(text, bytes) else "w") as f:
                    f.write(text)
        return base

    XBOX = b"Xbox Series X Controller - XBox One Controller"

    @staticmethod
    def blank_png(width, height):
        """A one-bit grey PNG of that size: a few kB on disk, width × height × 4 bytes decoded."""
        import struct
        import zlib
        chunk = lambda kind, data: (struct.pack(">I", len(data)) + kind + data
                                    + struct.pack(">I", zlib.crc32(kind + data)))
        rows = zlib.compress((b"\0" + b"\0" * ((width + 7) // 8)) * height, 9)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
                + chunk(b"IDAT", rows) + chunk(b"IEND", b""))

    def test_a_skin_draws_the_pressed_region_of_a_button_and_nothing_else(self):
        import json
        # Two images: the pad at rest (grey, two outlined sockets) and a sprite packed with the pressed
        # looks, red for A at (0, 0), blue for B at (30, 0), placed by "from".
        svg = '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">%s</svg>'
        pad = svg % (200, 100, '<rect width="200" height="100" fill="#808080"/>'
                     '<rect x="20" y="35" width="30" height="30" fill="none" stroke="#000"/>'
                     '<rect x="120" y="35" width="30" height="30" fill="none" stroke="#000"/>')
        sprite = svg % (60, 30, '<rect width="30" height="30" fill="#ff0000"/><rect x="30" width="30" height="30" fill="#0000ff"/>')
        face = {"image": "pad.svg", "pressed": "sprite.svg",
                "buttons": {"south": {"x": 20, "y": 35, "width": 30, "height": 30, "from": [0, 0]},
                            "east": {"x": 120, "y": 35, "width": 30, "height": 30, "from": [30, 0]}}}
        board = {"image": "pad.svg", "pressed": "sprite.svg",
                 "keys": {"W": {"x": 120, "y": 35, "width": 30, "height": 30, "from": [30, 0]}}}
        receiver = self.receiver(overlay_dir=self.skins(two={"pad.svg": pad, "sprite.svg": sprite, "skin.json": json.dumps(
            {"pads": {"xbox": face}, "keyboard": board})}))
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 7, descriptor=self.XBOX)))
        self.browser.viewport(400, 300)
        self.open(receiver.page + "?show=gamepad&skin=two&scale=1&bg=000000", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.pad.skinned') !== null")),
                        self.browser.evaluate("document.title"))
        box = json.loads(self.browser.evaluate("JSON.stringify(document.querySelector('.pad.skinned').getBoundingClientRect())"))

        def colours():
            """The colours at the two sockets' centres, once a frame has drawn what came."""
            self.settle()
            _, _, rows = png_pixels(self.browser.screenshot())
            return [rows[round(box["top"] + 50)][round(box["left"] + x)][:3] for x in (35, 135)]

        grey, red, blue = (128, 128, 128), (255, 0, 0), (0, 0, 255)
        self.assertEqual(colours(), [grey, grey], "nothing pressed: the pad as it rests")
        sender.send(batch("desk", pad_entry(GAMEPAD_BUTTON_DOWN, 7, part=0, down=1)))
        self.assertTrue(eventually(lambda: colours() == [red, grey]), colours())
        sender.send(batch("desk", pad_entry(GAMEPAD_BUTTON_UP, 7, part=0), pad_entry(GAMEPAD_BUTTON_DOWN, 7, part=1, down=1)))
        self.assertTrue(eventually(lambda: colours() == [grey, blue]), colours())
        self.assertNotIn("could not", self.browser.evaluate("document.title"))
        # A board from the same images: W's region where the skin puts it.
        self.open(receiver.page + "?show=keyboard&skin=two&scale=1&bg=000000", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.keyboard.skinned') !== null")))
        box = json.loads(self.browser.evaluate("JSON.stringify(document.querySelector('.keyboard.skinned').getBoundingClientRect())"))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        self.assertTrue(eventually(lambda: colours() == [grey, blue]), colours())

    def test_a_broken_skin_falls_back_to_the_drawn_pad_and_says_so(self):
        import json
        good = json.dumps({"pads": {"xbox": {"image": "pad.png", "pressed": "gone.png",
                                             "buttons": {"south": {"x": 0, "y": 0, "width": 9, "height": 9}}}}})
        huge = json.dumps({"pads": {"xbox": {"image": "a.png", "pressed": "b.png", "buttons": {
            "south": {"x": 0, "y": 0, "width": 9, "height": 9, "image": "c.png"}}}}})
        tall = json.dumps({"pads": {"xbox": {"image": "a.png", "pressed": "b.png", "buttons": {
            "south": {"x": 0, "y": 0, "width": 9, "height": 9, "image": "c.png"},
            "east": {"x": 9, "y": 0, "width": 9, "height": 9, "image": "d.png"}}}}})
        big, fair = self.blank_png(12000, 12000), self.blank_png(4096, 4096)
        receiver = self.receiver(overlay_dir=self.skins(
            missing={"skin.json": good}, notjson={"skin.json": "{ pads"},
            wrong={"skin.json": '{"pads": {"xbox": {"image": "../x.png"}}}'},
            huge={"skin.json": huge, "a.png": big, "b.png": big, "c.png": big},
            many={"skin.json": tall, "a.png": fair, "b.png": fair, "c.png": fair, "d.png": fair}))
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 7, descriptor=self.XBOX)))
        for name, why in (("missing", "gone.png, pad.png could not be loaded"), ("notjson", "its skin.json is not JSON"),
                          ("wrong", "pads.xbox.image is not an image's plain file name"),
                          ("nowhere", "there is no skins/nowhere/skin.json"),
                          ("huge", "a.png is 12000 × 12000, b.png is 12000 × 12000, c.png is 12000 × 12000: an image is at most 4096 × 4096 pixels"),
                          ("many", "its images hold 67.1 megapixels, more than the 64 a skin may")):
            self.open(receiver.page + "?show=gamepad&skin=" + name, receiver)
            said = "The skin %s could not be used (%s" % (name, why)
            self.assertTrue(eventually(lambda: said in self.browser.evaluate("document.title")),
                            (said, self.browser.evaluate("document.title")))
            self.assertTrue(eventually(lambda: self.browser.evaluate(
                "document.querySelector('.pad.xbox:not(.skinned)') !== null")), "the drawn pad")

    def test_the_example_skin_draws_each_pad_family(self):
        import json
        skins = self.skins()
        shutil.copytree(os.path.join(DOCS, "skins", "flat"), os.path.join(skins, "skins", "flat"))
        receiver = self.receiver(overlay_dir=skins)
        sender = self.keep(Sender(receiver.url))
        families = ((self.XBOX, "xbox"), (b"PS4 Controller - PS4 Controller", "playstation"),
                    (b"DualSense Wireless Controller - PS5 Controller", "playstation"),
                    (b"Nintendo Switch Pro Controller - Nintendo Switch Pro Controller", "switch"),
                    (b"GameCube Controller Adapter - GameCube", "gamecube"), (b"Some Pad", "generic"))
        sender.send(batch("desk", *[pad_entry(GAMEPAD_ADDED, i, descriptor=d) for i, (d, _) in enumerate(families)]))
        self.browser.viewport(1100, 620)
        self.open(receiver.page + "?show=gamepad&skin=flat&bg=202020", receiver)
        drawn = "JSON.stringify([...document.querySelectorAll('.pad.skinned')].map((p) => p.style.backgroundImage))"
        self.assertTrue(eventually(lambda: len(json.loads(self.browser.evaluate(drawn))) == len(families)),
                        self.browser.evaluate("document.title"))
        for image, (_, family) in zip(json.loads(self.browser.evaluate(drawn)), families):
            self.assertIn("/skins/flat/%s.svg" % family, image)
        # The first pad played: A held, the left stick pushed right, the right trigger half way.
        sender.send(batch("desk", pad_entry(GAMEPAD_BUTTON_DOWN, 0, part=0, down=1), pad_entry(GAMEPAD_AXIS, 0, part=0, value=30000),
                          pad_entry(GAMEPAD_AXIS, 0, part=5, value=16000), pad_entry(GAMEPAD_BUTTON_DOWN, 3, part=1, down=1)))
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.pad.skinned [data-button=\"0\"]').classList.contains('down')")))
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.pad.skinned [data-trigger=\"right\"]').style.clipPath").endswith(" 51.2% 0px 0px)")),
            "pulled half way: its region shown as far")
        self.settle()
        with open(picture("overlay-skin.png"), "wb") as f:  # the README's picture
            f.write(self.browser.screenshot())
    def test_the_names_the_readme_gives_for_restyling_are_there(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        self.open(receiver.page, receiver)
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"]),
                          pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Wireless Controller - PS4 Controller")))
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.pad') !== null")))
        for selector in ('.keyboard .key[data-key="W"].down', '.key[data-key="KP_ENTER"]', ".key .led",
                         ".mouse .btn.left", ".mouse .btn.right", ".mouse .btn.middle", ".mouse .side.b4",
                         ".mouse .side.b5", ".mouse .wheel.up", ".mouse .hwheel.left", ".mouse .needle",
                         '.pads .pad.playstation .b[data-button="0"].face.south', ".pad .b.dpad", ".pad .b.shoulder",
                         ".pad .b.small", ".pad .trigger .fill", ".pad .stick .dot", ".history"):
            with self.subTest(selector=selector):
                self.assertTrue(self.browser.evaluate("document.querySelector(%r) !== null" % selector))

    def test_every_key_the_receiver_names_has_a_readable_label(self):
        import json
        receiver = self.receiver()
        self.open(receiver.page, receiver)
        names = sorted(KEYS)
        labels = json.loads(self.browser.evaluate(
            "import('/legends.js').then(m => JSON.stringify(%s.map(m.createLegends('us').keyLabel)))" % json.dumps(names)))
        for name, label in zip(names, labels):
            with self.subTest(key=name):
                self.assertTrue(label.strip(), "empty")
                self.assertNotIn("_", label.replace("_", "", 1) if name == "UNDERSCORE" else label)
                if "_" in name and not name.startswith("KP_"):
                    self.assertNotEqual(label, name.replace("_", " "), "the code's own name")

    def test_pressed_labels_are_legible_in_both_themes(self):
        import json
        from collections import Counter

        def luminance(rgb):
            def channel(c):
                c /= 255
                return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
            r, g, b = (channel(c) for c in rgb[:3])
            return 0.2126 * r + 0.7152 * g + 0.0722 * b

        def contrast(a, b):
            la, lb = sorted((luminance(a), luminance(b)), reverse=True)
            return (la + 0.05) / (lb + 0.05)

        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        for theme, bg in (("dark", "202020"), ("light", "f0f0f0")):
            with self.subTest(theme=theme):
                self.browser.viewport(900, 420)
                self.open(receiver.page + "?show=gamepad,keyboard&theme=%s&bg=%s" % (theme, bg), receiver)
                sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Wireless Controller - PS4 Controller")))
                self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.pad') !== null")))
                sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"]), pad_entry(GAMEPAD_AXIS, 7, 5, 32767)))
                self.assertTrue(eventually(lambda: self.browser.evaluate(
                    "document.querySelector('.pad .trigger.down') !== null && document.querySelector('.key.down') !== null")))
                # Until the pressed colours' transitions have run.
                self.browser.evaluate("Promise.all(document.getAnimations().map(a => a.finished)).then(() => true)")
                width, _, rows = png_pixels(self.browser.screenshot())
                for selector in (".key.down", ".pad .trigger.down"):
                    box = json.loads(self.browser.evaluate(
                        "JSON.stringify(document.querySelector('%s').getBoundingClientRect())" % selector))
                    # Inside the border: the cap's colour is the commonest, the label's the one farthest from it.
                    pixels = [rows[y][x] for y in range(int(box["top"]) + 3, int(box["bottom"]) - 3)
                              for x in range(int(box["left"]) + 3, int(box["right"]) - 3)]
                    cap = Counter(pixels).most_common(1)[0][0]
                    label = max(pixels, key=lambda p: contrast(p, cap))
                    self.assertGreaterEqual(contrast(label, cap), 4.5, (theme, selector, cap, label))
                sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["W"]), pad_entry(GAMEPAD_AXIS, 7, 5, 0),
                                  pad_entry(GAMEPAD_REMOVED, 7)))

    def test_the_page_fits_the_browser_source_whatever_it_shows(self):
        import json
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"]),
                          pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Wireless Controller - PS4 Controller")))

        def inside():
            boxes, (width, height) = json.loads(self.browser.evaluate(self.BOXES))
            return bool(boxes) and all(l >= -0.5 and t >= -0.5 and r <= width + 0.5 and b <= height + 0.5
                                       for l, t, r, b in boxes)
        # Fitting again once fitted changes nothing: a unit that moved back
        # and forth by a hair (the borders stay one pixel at any unit) would
        # lay out and paint the whole page on every frame, with no input.
        settled = """(() => { const unit = () => getComputedStyle(document.documentElement).getPropertyValue('--u');
          const fit = () => dispatchEvent(new Event('resize'));  // the page fits again at once
          fit();  // whatever was still to fit
          const before = unit(), seen = [];
          for (let i = 0; i < 4; i++) { fit(); seen.push(unit()); }
          return seen.every((u) => u === before) || [before, ...seen].join(' '); })()"""
        for width, height in ((400, 200), (800, 300), (1280, 720), (1400, 900), (1920, 1080)):
            for show in ("keyboard,mouse,gamepad,history", "keyboard", "gamepad", "mouse", "mouse,history"):
                with self.subTest(size=(width, height), show=show):
                    self.browser.viewport(width, height)
                    self.open(receiver.page + "?show=" + show, receiver)
                    self.assertTrue(eventually(lambda: self.browser.evaluate(
                        "document.querySelector('.keyboard, .pad, .mouse, .history') !== null")))
                    self.assertTrue(eventually(inside), self.browser.evaluate(self.BOXES))
                    self.assertIs(self.browser.evaluate(settled), True)
                    if show == "keyboard":  # alone, it fills the width or the height
                        def board():
                            return json.loads(self.browser.evaluate(
                                "JSON.stringify(document.querySelector('.keyboard').getBoundingClientRect())"))
                        self.assertTrue(eventually(lambda: board()["width"] >= 0.9 * width or
                                                   board()["height"] >= 0.85 * height), board())
                        self.assertTrue(inside(), "and still inside")
        # The boards: exactly their keys, fitted, none on another; the ISO
        # Enter's notch around the key left of it.
        keys_overlap = """(() => {
          const boxes = [...document.querySelectorAll('.key:not(.iso-enter)')].map(k => k.getBoundingClientRect());
          for (let i = 0; i < boxes.length; i++) for (let j = i + 1; j < boxes.length; j++) {
            const a = boxes[i], b = boxes[j];
            if (a.left < b.right - 0.5 && b.left < a.right - 0.5 && a.top < b.bottom - 0.5 && b.top < a.bottom - 0.5)
              return true;
          }
          return false; })()"""
        small, wide = (400, 200), (800, 300)
        for board, count, size in (("wasd", 29, small), ("60", 61, small), ("tkl", 87, small), ("numpad", 17, small),
                                   ("full", 104, small), ("full-iso", 105, wide), ("tkl-iso", 88, wide),
                                   ("60-iso", 62, wide), ("wasd-iso", 30, wide), ("75", 84, wide), ("75-iso", 85, wide),
                                   ("full&layout=fr", 105, wide), ("full-ansi&layout=fr", 104, wide)):
            with self.subTest(board=board):
                self.browser.viewport(*size)
                self.open(receiver.page + "?show=keyboard&board=" + board, receiver)
                # Once the client's state has come, the board is drawn.
                self.assertTrue(eventually(lambda: self.browser.evaluate(
                    "document.querySelectorAll('.key').length") == count),
                    self.browser.evaluate("document.querySelectorAll('.key').length"))
                self.assertTrue(eventually(inside), self.browser.evaluate(self.BOXES))
                self.assertFalse(self.browser.evaluate(keys_overlap))
                self.assertEqual(self.browser.evaluate(
                    "document.querySelector('.key[data-key=\"W\"]') !== null"), board != "numpad")
                if count in (105, 88, 85):
                    hash_key, enter = (json.loads(self.browser.evaluate(
                        "JSON.stringify(document.querySelector('.key[data-key=\"%s\"]').getBoundingClientRect())" % k))
                        for k in ("BACK_SLASH", "ENTER"))
                    unit = enter["width"] / 1.5
                    self.assertLessEqual(hash_key["right"], enter["left"] + 0.25 * unit)
                    self.assertGreater(hash_key["top"], enter["top"] + 0.5 * unit)
        self.assertEqual(self.browser.evaluate("document.querySelector('.key[data-key=\"Q\"]').textContent"), "A")
        # The README's picture of the cluster in a 400×200 source, on a background to be seen.
        self.browser.viewport(400, 200)
        self.open(receiver.page + "?show=keyboard&board=wasd&bg=202020", receiver)
        self.assertTrue(eventually(lambda: self.key_down("W")))
        self.assertTrue(eventually(inside))
        with open(picture("overlay-wasd.png"), "wb") as f:
            f.write(self.browser.screenshot())
        # And of a light-theme TKL board.
        self.browser.viewport(900, 260)
        self.open(receiver.page + "?show=keyboard&board=tkl&theme=light&bg=d8dade", receiver)
        self.assertTrue(eventually(lambda: self.key_down("W")))
        self.assertTrue(eventually(inside))
        with open(picture("overlay-tkl-light.png"), "wb") as f:
            f.write(self.browser.screenshot())
        # scale= sizes it by hand, whatever the source: a key is 40 px at 1.
        self.browser.viewport(400, 200)
        self.open(receiver.page + "?scale=2", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "Math.round(document.querySelector('.key[data-key=\"W\"]')?.getBoundingClientRect().width || 0)") ==
            80 - 6))  # less the gap between keys

    def test_the_parts_are_centred_as_a_whole_and_never_drawn_over_each_other(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"]), input_entry(MOUSE_PRESSED, 1)))
        # What is drawn: the boxes of the keys, the mouse and the counters' line.
        parts = """JSON.stringify([...document.querySelectorAll('.key, .mouse, .counters, .history .chord')]
            .map(e => [e.className.split(' ')[0], ...Object.values(e.getBoundingClientRect().toJSON()).slice(0, 4)]))"""
        for (width, height), query in (((1280, 720), "board=tkl"), ((800, 300), "board=wasd&counters=1"),
                                       ((1280, 720), "board=tkl&show=keyboard,mouse"), ((800, 300), "board=60")):
            with self.subTest(size=(width, height), query=query):
                self.browser.viewport(width, height)
                self.open(receiver.page + "?" + query, receiver)
                self.assertTrue(eventually(lambda: self.key_down("W")))
                boxes = json.loads(self.browser.evaluate(parts))  # [kind, x, y, width, height]
                left = min(b[1] for b in boxes)
                right = max(b[1] + b[3] for b in boxes)
                self.assertLessEqual(abs(left - (width - right)), 2, "margins %d and %d" % (left, width - right))
                mouse = [b for b in boxes if b[0] == "mouse"]
                for kind, x, y, w, h in (b for b in boxes if b[0] == "key"):
                    for _, mx, my, mw, mh in mouse:
                        self.assertFalse(x < mx + mw and mx < x + w and y < my + mh and my < y + h, "the mouse over a key")

    def test_screenshots_with_and_without_a_background(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        self.open(receiver.page, receiver)  # the pad's buttons and sticks are told as they change
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["CONTROL_L"]), input_entry(KEY_PRESSED, KEYS["SHIFT_L"]),
                          input_entry(KEY_PRESSED, KEYS["S"]), input_entry(MOUSE_PRESSED, 1)))  # Ctrl+Shift+S, the left button
        sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 7, descriptor=b"Wireless Controller - PS4 Controller"),
                          pad_entry(GAMEPAD_BUTTON_DOWN, 7, 0, down=1), pad_entry(GAMEPAD_AXIS, 7, 5, 24000),
                          pad_entry(GAMEPAD_AXIS, 7, 0, 20000)))
        self.assertTrue(eventually(lambda: self.key_down("S") and self.down(".pad .face.south") == [True]))
        fills = self.browser.evaluate("[...document.querySelectorAll('.pad .trigger .fill')].map(f => f.style.width)")
        self.assertEqual(len(fills), 2)
        self.assertAlmostEqual(float(fills[1].rstrip("%")), 24000 / 327.67, places=1)  # the right trigger
        self.assertIn(fills[0], ("0%", "0px", ""))
        self.browser.command("Emulation.setDeviceMetricsOverride", session=True, width=1100, height=640,
                             deviceScaleFactor=1, mobile=False)
        transparent = self.browser.screenshot(transparent=True)
        width, height, rows = png_pixels(transparent)
        alphas = {pixel[3] for row in rows for pixel in row}
        self.assertEqual(rows[height - 2][width - 2][3], 0, "transparent where nothing is drawn")
        self.assertTrue(any(a == 255 for a in alphas), "and the keys themselves opaque")
        with open(picture("overlay.png"), "wb") as f:
            f.write(transparent)
        self.browser.open(receiver.page + "?bg=202020")
        self.assertTrue(eventually(lambda: self.browser.evaluate("location.search") == "?bg=202020" and
                                   self.key_down("S")), "the receiver tells a new page what is held")
        _, _, rows = png_pixels(self.browser.screenshot())
        self.assertEqual(rows[height - 2][width - 2], (0x20, 0x20, 0x20, 255), "a solid background")

    def test_parameters_named_like_members_of_every_object_fall_back(self):
        mine = tempfile.mkdtemp(prefix="cv_member_names_")
        self.addCleanup(shutil.rmtree, mine, True)
        with open(os.path.join(mine, "odd.json"), "w") as f:
            f.write('{"keys": [{"name": "constructor", "legend": "c", "x": 0, "y": 0},'
                    ' {"name": "__proto__", "legend": "p", "x": 1, "y": 0},'
                    ' {"name": "K", "legend": "K", "x": 2, "y": 0}], "__proto__": {"x": 1}}')
        receiver = self.receiver(overlay_dir=mine)
        sender = self.keep(Sender(receiver.url))
        for query in ("board=__proto__", "layout=constructor", "layout=__proto__", "anchor=__proto__",
                      "board=constructor-iso", "client=constructor", "layout-file=odd.json", "show=__proto__,keyboard"):
            with self.subTest(query=query):
                self.open(receiver.page + "?" + query, receiver)
                sender.send(batch("constructor" if "client" in query else "desk", input_entry(KEY_PRESSED, KEYS["K"])))
                self.assertTrue(eventually(lambda: self.key_down("K")), self.browser.log[-5:])
                sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["K"])))

    # --- every press seen ----------------------------------------------------------

    # At the start of each animation frame, before the page's own drawing:
    # what the frame before painted, a sample per painted frame.
    SAMPLE = """((key) => { window.samples = window.samples || {}; window.samples[key] = []; (function sample() {
        const cap = document.querySelector(`.key[data-key="${key}"]`);
        window.samples[key].push(cap ? (cap.classList.contains('again') ? 2 : cap.classList.contains('down') ? 1 : 0) : 0);
        requestAnimationFrame(sample); })(); return true; })(%r)"""

    def lit_runs(self, key="W"):
        samples = self.browser.evaluate("window.samples[%r]" % key)
        return sum(1 for i, s in enumerate(samples) if s and (i == 0 or not samples[i - 1])), samples

    def sampled_board(self, receiver, query, sampled=("W",)):
        """The page of query with a client's board drawn (a tap of Q brings
        it), and the caps of sampled sampled from now on: the sender."""
        self.open(receiver.page + "?" + query, receiver)
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["Q"]), input_entry(KEY_RELEASED, KEYS["Q"])))
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.keyboard') !== null")))
        for key in sampled:
            self.browser.evaluate(self.SAMPLE % key)
        return sender

    def painted_and_gone(self, taps, key="W"):
        """Until key was lit in taps runs of frames and is not lit now."""
        def done():
            runs, samples = self.lit_runs(key)
            return runs == taps and samples[-1] == 0
        return eventually(done)

    def test_every_tap_however_short_is_painted_and_two_in_one_frame_are_two(self):
        receiver = self.receiver()
        sender = self.sampled_board(receiver, "show=keyboard,popups", ("W", "E"))
        taps = 0
        for length_ms in (1, 5, 8, 16):
            for _ in range(20):
                sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
                time.sleep(length_ms / 1000)  # the tap's own length: what is tested, not a wait
                sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["W"])))
                taps += 1
                # The next tap once this one was painted and taken away.
                self.assertTrue(self.painted_and_gone(taps), "tap %d of %d ms: %s" % (taps, length_ms, self.lit_runs()))
        # A press and release inside one batch, twice: one frame, marked, two in the pop-up.
        sender.send(batch("desk", *[input_entry(kind, KEYS["E"]) for kind in (KEY_PRESSED, KEY_RELEASED) * 2]))
        self.assertTrue(eventually(lambda: 2 in self.browser.evaluate("window.samples['E']")))
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "[...document.querySelectorAll('.badge .text')].some((b) => b.textContent === 'E \u00d72')")))

    def test_small_texts_are_readable_at_every_preset_size(self):
        receiver = self.receiver()
        alice, bob = self.keep(Sender(receiver.url)), self.keep(Sender(receiver.url))
        alice.send(batch("alice", input_entry(KEY_PRESSED, KEYS["W"]), input_entry(KEY_RELEASED, KEYS["W"]),
                         pad_entry(GAMEPAD_ADDED, 1, descriptor=b"Wireless Controller - PS4 Controller")))
        bob.send(batch("bob", input_entry(KEY_PRESSED, KEYS["B"])))
        # Each small text's height and its contrast with the plate it sits on
        # (WCAG's relative luminance), for each theme.
        measure = """JSON.stringify([...document.querySelectorAll(
            '.client-name .plate, .counters .plate, .pad .title, .key .count')].map((e) => { const style = getComputedStyle(e);
            const rgb = (c) => c.match(/[\\d.]+/g).slice(0, 3).map(Number);
            return [e.className, parseFloat(style.fontSize), rgb(style.color), rgb(style.backgroundColor)]; }))"""

        def luminance(rgb):
            def channel(c):
                c /= 255
                return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
            r, g, b = map(channel, rgb)
            return 0.2126 * r + 0.7152 * g + 0.0722 * b
        for width, height in ((1280, 720), (1000, 300), (400, 200), (600, 360), (1920, 1080)):
            for theme in ("dark", "light"):
                with self.subTest(size=(width, height), theme=theme):
                    self.browser.viewport(width, height)
                    self.open(receiver.page + "?client=alice,bob&counters=graph&theme=" + theme, receiver)
                    self.assertTrue(eventually(lambda: self.browser.evaluate(
                        "document.querySelectorAll('.client-name').length === 2 && "
                        "document.querySelector('.pad .title') !== null")))
                    texts = json.loads(self.browser.evaluate(measure))
                    self.assertGreaterEqual(len(texts), 4)
                    # The pad's face labels on their buttons, composited over the pad's face.
                    faces = json.loads(self.browser.evaluate("""JSON.stringify([...document.querySelectorAll(
                        '.pad .face')].map((e) => { const rgb = (c) => c.match(/[\\d.]+/g).map(Number);
                        return [e.className, rgb(getComputedStyle(e).color), rgb(getComputedStyle(e).backgroundColor),
                                rgb(getComputedStyle(e.closest('.pad')).backgroundColor)]; }))"""))
                    for kind, color, button, pad in faces:
                        # What is behind the label: the pad's face under the button's tint (their alphas as drawn;
                        # the page itself over a neutral grey).
                        under = [c * (pad[3] if len(pad) > 3 else 1) + 128 * (1 - (pad[3] if len(pad) > 3 else 1))
                                 for c in pad[:3]]
                        alpha = button[3] if len(button) > 3 else 1
                        behind = [b * alpha + u * (1 - alpha) for b, u in zip(button[:3], under)]
                        texts.append([kind, 12, color[:3], behind])
                    for kind, size, color, background in texts:
                        self.assertGreaterEqual(size, 12, kind)
                        light, dark = sorted((luminance(color), luminance(background)), reverse=True)
                        self.assertGreaterEqual((light + 0.05) / (dark + 0.05), 4.5, (kind, color, background))

    def test_opaque_caps_are_solid(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        alpha = """(() => { const c = getComputedStyle(document.querySelector('.key[data-key="Q"]')).backgroundColor;
            const parts = c.match(/[\\d.]+/g).map(Number); return parts.length > 3 ? parts[3] : 1; })()"""
        for query, solid in (("", False), ("&opaque=1", True), ("&opaque=1&theme=light", True)):
            with self.subTest(query=query):
                self.open(receiver.page + "?show=keyboard&bg=ff00ff" + query, receiver)
                self.assertTrue(eventually(lambda: self.key_down("W")))
                self.assertEqual(self.browser.evaluate(alpha) == 1, solid)

    def test_a_japanese_layout_draws_a_jis_board(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["YEN"])))
        self.open(receiver.page + "?show=keyboard&layout=jp", receiver)
        self.assertTrue(eventually(lambda: self.key_down("YEN")))
        caps = json.loads(self.browser.evaluate("""JSON.stringify(['YEN', 'UNDERSCORE', 'NONCONVERT', 'CONVERT',
            'KATAKANA_HIRAGANA', 'BACK_QUOTE'].map((k) => document.querySelector(`.key[data-key="${k}"]`)?.textContent))"""))
        self.assertEqual(caps, ["\u00a5", "\u308d", "\u7121\u5909\u63db", "\u5909\u63db", "\u304b\u306a", "\u534a"])
        self.assertEqual(self.browser.evaluate("document.querySelectorAll('.key.iso-enter').length"), 1)
        self.assertIsNone(self.browser.evaluate("document.querySelector('.key[data-key=\"LESSER_GREATER\"]')"))
        self.open(receiver.page + "?show=keyboard&layout=jp&board=full-ansi", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.key').length") == 104),
                        "board= asks for a form: that one")

    def test_ten_players_fill_the_source_in_a_grid(self):
        receiver = self.receiver()
        names = ["p%02d" % i for i in range(10)]
        senders = [self.keep(Sender(receiver.url)) for _ in names]
        for name, sender in zip(names, senders):
            sender.send(batch(name, input_entry(KEY_PRESSED, KEYS["W"])))
        self.browser.viewport(1920, 1080)
        self.open(receiver.page + "?client=*&show=keyboard,mouse&bg=202020", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.player').length") == 10))
        box = """(() => { const r = [...document.querySelectorAll('.player')].map((p) => p.getBoundingClientRect());
            const left = Math.min(...r.map((b) => b.left)), right = Math.max(...r.map((b) => b.right));
            const top = Math.min(...r.map((b) => b.top)), bottom = Math.max(...r.map((b) => b.bottom));
            return JSON.stringify([left, top, right, bottom]); })()"""
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "+getComputedStyle(document.getElementById('overlay')).getPropertyValue('--columns') > 1")))
        left, top, right, bottom = json.loads(self.browser.evaluate(box))
        self.assertTrue(left >= -0.5 and top >= -0.5 and right <= 1920.5 and bottom <= 1080.5, "inside")
        fill = (right - left) * (bottom - top) / (1920 * 1080)
        self.assertGreater(fill, 0.6, "the share of the source the grid covers")
        with open(picture("overlay-ten-players.png"), "wb") as f:  # the README's picture
            f.write(self.browser.screenshot())
        # One leaves: the others stay where they were; the next to come takes the seat.
        places = """JSON.stringify(Object.fromEntries([...document.querySelectorAll('.player[data-client]')]
            .map((p) => [p.dataset.client, [Math.round(p.getBoundingClientRect().left), Math.round(p.getBoundingClientRect().top)]])))"""
        before = json.loads(self.browser.evaluate(places))
        senders[3].close()
        self.assertTrue(eventually(lambda: "p03" not in json.loads(self.browser.evaluate(places))))
        after = json.loads(self.browser.evaluate(places))
        self.assertEqual(after, {name: at for name, at in before.items() if name != "p03"})
        newcomer = self.keep(Sender(receiver.url))
        newcomer.send(batch("zed", input_entry(KEY_PRESSED, KEYS["Z"])))
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(places)).get("zed") == before["p03"]))

    def test_among_several_players_each_draws_what_it_uses_in_a_seat_that_stays_put(self):
        receiver = self.receiver()
        names = ["kb%d" % i for i in range(2)] + ["pad player %d with a long name" % i for i in range(8)]
        senders = [self.keep(Sender(receiver.url)) for _ in names]
        for name, sender in zip(names, senders):
            if name.startswith("kb"):
                sender.send(batch(name, input_entry(KEY_PRESSED, KEYS["W"]), input_entry(MOUSE_MOVED, x=3, y=4)))
            else:
                sender.send(batch(name, pad_entry(GAMEPAD_ADDED, 1, descriptor=b"Xbox Series X Controller - XBox One "
                                                                              b"Controller"),
                                  pad_entry(GAMEPAD_BUTTON_DOWN, 1, 0)))
        self.browser.viewport(1920, 1080)
        self.open(receiver.page + "?client=*&bg=202020", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.player').length") == 10))
        seats = """JSON.stringify(Object.fromEntries([...document.querySelectorAll('.player[data-client]')].map((p) => {
            const b = p.getBoundingClientRect();
            return [p.dataset.client, { box: [b.left, b.top, b.width, b.height].map(Math.round),
              parts: ['keyboard', 'mouse'].filter((c) => p.querySelector('.' + c))
                .concat(p.querySelector('.pad:not(.kept)') ? ['pads'] : []),
              cut: [...p.querySelectorAll('.client-name .plate, .pad .title')].filter((t) =>
                t.scrollWidth > t.clientWidth + 1 || t.getBoundingClientRect().right > b.right + 1).map((t) => t.textContent) }]; })))"""
        self.settle()
        before = json.loads(self.browser.evaluate(seats))
        for name, seat in before.items():
            with self.subTest(name):
                self.assertEqual(seat["parts"], ["keyboard", "mouse"] if name.startswith("kb") else ["pads"])
                self.assertEqual(seat["cut"], [], "names and pad titles whole")
        with open(picture("overlay-players-pads.png"), "wb") as f:
            f.write(self.browser.screenshot())
        # A pad that wakes for a keyboard player, a first key for a pad
        # player: each fills its own seat; no seat moves or changes size.
        senders[0].send(batch("kb0", pad_entry(GAMEPAD_ADDED, 2, descriptor=b"Pad - PS4 Controller")))
        senders[5].send(batch(names[5], input_entry(KEY_PRESSED, KEYS["A"])))
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(seats))[names[5]]["parts"][0] == "keyboard"))
        self.assertTrue(eventually(lambda: "pads" in json.loads(self.browser.evaluate(seats))["kb0"]["parts"]))
        self.settle()
        after = json.loads(self.browser.evaluate(seats))
        self.assertEqual({n: s["box"] for n, s in after.items()}, {n: s["box"] for n, s in before.items()})

    def test_a_scale_too_large_for_the_source_says_so(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        self.browser.viewport(1280, 720)
        for scale, cut in (("2", True), ("0.5", False)):
            with self.subTest(scale=scale):
                self.open(receiver.page + "?show=keyboard&scale=" + scale, receiver)
                self.assertTrue(eventually(lambda: self.key_down("W")))
                said = lambda: "they are cut" in self.browser.evaluate("document.title")
                if cut:
                    self.assertTrue(eventually(said), self.browser.evaluate("document.title"))
                else:  # drawn and fitted, and still not said
                    self.assertTrue(self.browser.evaluate(
                        "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))"))
                    self.assertFalse(said())

    def test_pop_ups_keep_one_size_whatever_their_number(self):
        receiver = self.receiver()
        self.browser.viewport(800, 160)
        self.open(receiver.page + "?mode=popups&fade=30&bg=202020", receiver)
        sender = self.keep(Sender(receiver.url))
        heights = "JSON.stringify([...document.querySelectorAll('.badge')].map(b => b.getBoundingClientRect().height))"
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        self.assertTrue(eventually(lambda: len(json.loads(self.browser.evaluate(heights))) == 1))
        one = json.loads(self.browser.evaluate(heights))[0]
        self.assertLess(one, 80, "a badge as large as the source allows for eight")
        with open(picture("overlay-popups-one.png"), "wb") as f:  # the README's pictures
            f.write(self.browser.screenshot())
        sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["W"]), *[input_entry(kind, KEYS[k])
                          for k in "ABCDEFG" for kind in (KEY_PRESSED, KEY_RELEASED)]))
        self.assertTrue(eventually(lambda: len(json.loads(self.browser.evaluate(heights))) == 8))
        self.assertTrue(all(abs(h - one) <= 1 for h in json.loads(self.browser.evaluate(heights))),
                        (one, self.browser.evaluate(heights)))
        with open(picture("overlay-popups-eight.png"), "wb") as f:
            f.write(self.browser.screenshot())

    def test_only_the_newest_chord_of_a_held_key_is_marked_held(self):
        receiver = self.receiver()
        self.open(receiver.page + "?show=history", receiver)
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"]), input_entry(KEY_RELEASED, KEYS["W"]),
                          input_entry(KEY_PRESSED, KEYS["W"])))
        chips = "JSON.stringify([...document.querySelectorAll('.chord')].map(c => [c.textContent, c.classList.contains('held')]))"
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(chips)) == [["W", False], ["W", True]]),
                        self.browser.evaluate(chips))

    def test_the_real_clients_shortest_taps_are_each_painted(self):
        receiver = self.receiver()
        self.open(receiver.page + "?show=keyboard", receiver)
        client, xdotool = self.client_run(receiver, "-k")
        xdotool("key", "q")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.keyboard') !== null")))
        self.browser.evaluate(self.SAMPLE % "W")
        for taps in range(1, 21):
            # Down and up in one go from xdotool: as short as X can make a tap.
            xdotool("keydown", "w", "keyup", "w")
            self.assertTrue(self.painted_and_gone(taps), "tap %d: %s" % (taps, self.lit_runs()))

    def test_the_real_clients_taps_of_1_to_3_ms_read_as_long_as_they_were(self):
        import ctypes
        records = tempfile.mkdtemp(prefix="cv_overlay_records_")
        self.addCleanup(shutil.rmtree, records, True)
        receiver = self.receiver(also=("--record", records))
        self.open(receiver.page + "?show=log&fps=1000&loglen=8", receiver)
        client, xdotool = self.client_run(receiver, "-k")
        display_name = self.keep.of_kind(XServer)[-1].env["DISPLAY"]
        x11, xtest = ctypes.CDLL("libX11.so.6"), ctypes.CDLL("libXtst.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        display = ctypes.c_void_p(x11.XOpenDisplay(display_name.encode()))
        self.keep(type("Display", (), {"close": lambda _: x11.XCloseDisplay(display)})())
        keycode = x11.XKeysymToKeycode(display, x11.XStringToKeysym(b"j"))
        for length in (1, 2, 3):
            # The X server stamps the release length ms after the press (XTest's own delay).
            xtest.XTestFakeKeyEvent(display, keycode, 1, 0)
            xtest.XTestFakeKeyEvent(display, keycode, 0, length)
            x11.XSync(display, 0)
            self.assertTrue(eventually(lambda: len(json.loads(self.browser.evaluate("JSON.stringify(%s)" % self.ROWS)))
                                       == length and not self.browser.evaluate(
                                           "document.querySelector('.log .entry.held') !== null")),
                            (self.browser.evaluate("JSON.stringify(%s)" % self.ROWS), keycode, receiver.err.text()))
        rows = json.loads(self.browser.evaluate("JSON.stringify(%s)" % self.ROWS))
        shown = [int(row[1].split()[1][:-2]) for row in reversed(rows)]
        for length, ms in zip((1, 2, 3), shown):  # within the X server's clock's millisecond
            self.assertLessEqual(abs(ms - length), 1, rows)
        client.process.send_signal(signal.SIGINT)
        client.finish()
        self.assertTrue(receiver.wait("client disconnected"))
        receiver.stop()
        path = os.path.join(records, os.listdir(records)[0])
        exported = subprocess.run([RECEIVER, "--export", path, "--to", "csv"], capture_output=True, text=True,
                                  timeout=30).stdout.splitlines()[2:]
        lengths = [float(row.split(",")[6]) for row in exported if ",keyboard,J,1," in row]
        self.assertEqual(len(lengths), 3, exported)
        for length, ms in zip((1, 2, 3), lengths):  # XTest's delay is at least its ms, on a clock of ms
            self.assertLessEqual(abs(ms - length), 1, exported)

    def test_minhold_holds_a_tap_as_long_as_it_says(self):
        receiver = self.receiver()
        sender = self.sampled_board(receiver, "show=keyboard&minhold=6f")
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"]), input_entry(KEY_RELEASED, KEYS["W"])))
        self.assertTrue(self.painted_and_gone(1))
        self.assertGreaterEqual(sum(1 for s in self.lit_runs()[1] if s), 6, "painted in six frames")

    # --- the input log ----------------------------------------------------------------

    # The log's rows as they read, top to bottom.
    ROWS = ("[...document.querySelectorAll('.log .entry')].sort((a, b) => a.getBoundingClientRect().top"
            " - b.getBoundingClientRect().top).map((e) => [...e.children].map((c) => c.textContent))")

    def test_the_input_log_writes_motions_in_both_notations_and_lengths_in_frames(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 1, descriptor=b"Wireless Controller - PS4 Controller")))

        def dpad(button, down):
            return pad_entry(GAMEPAD_BUTTON_DOWN if down else GAMEPAD_BUTTON_UP, 1, part=button, down=int(down))
        for notation, written in (("numpad", "236P"), ("arrows", "\u2193\u2198\u2192P")):
            with self.subTest(notation=notation):
                self.open(receiver.page + "?show=log,gamepad&bg=202020&notation=" + notation, receiver)
                self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.log') !== null")))
                # A quarter circle as a player makes it: each step a few frames (the stimulus's
                # own pace, not a wait); changes within one frame would be one change.
                for step in (lambda: dpad(12, True), lambda: dpad(14, True), lambda: dpad(12, False),
                             lambda: input_entry(KEY_PRESSED, KEYS["P"])):
                    sender.send(batch("desk", step()))  # stamped as it is sent
                    time.sleep(0.05)
                rows = lambda: json.loads(self.browser.evaluate("JSON.stringify(%s)" % self.ROWS))
                self.assertTrue(eventually(lambda: rows() and rows()[0][0] == written), rows())
                self.assertEqual(len(rows()), 1, "the motion's directions are in its row")
                if notation == "numpad":  # the README's picture: the log beside a pad, P held
                    self.browser.viewport(900, 420)
                    with open(picture("overlay-log.png"), "wb") as f:
                        f.write(self.browser.screenshot())
                    self.browser.viewport(1400, 900)
                sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["P"])))
                sender.send(batch("desk", dpad(14, False)))
        # A press held 100 ms: 6 frames at 60 a second, 3 at 30 (±1: when the page hears of each).
        for fps, frames in ((60, 6), (30, 3)):
            with self.subTest(fps=fps):
                self.open(receiver.page + "?show=log&fps=%d" % fps, receiver)
                self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.log') !== null")))
                sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["K"])))
                time.sleep(0.1)  # the press's own length: what is measured, not a wait
                sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["K"])))
                held = lambda: self.browser.evaluate("document.querySelector('.log .entry.held') !== null")
                newest = lambda: (json.loads(self.browser.evaluate("JSON.stringify(%s)" % self.ROWS)) or [[None]])[0]
                self.assertTrue(eventually(lambda: not held() and newest()[0] == "K"), newest())
                length = newest()[1]
                self.assertLessEqual(abs(int(length.split("f")[0]) - frames), 1, length)

    def test_a_dragon_punch_from_a_stick_is_623_and_a_diagonal_let_go_leaves_no_row(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", pad_entry(GAMEPAD_ADDED, 1, descriptor=b"Wireless Controller - PS4 Controller")))
        self.open(receiver.page + "?show=log&notation=numpad", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.log') !== null")))
        axis = lambda which, value: pad_entry(GAMEPAD_AXIS, 1, part=which, value=value)
        # Forward; down with the stick's both axes in one report; down-forward; cross. Then down-forward let
        # go, its two axes a report apart within a frame.
        steps = [(0.05, lambda: [axis(0, 32767)]), (0.05, lambda: [axis(0, 0), axis(1, 32767)]),
                 (0.05, lambda: [axis(0, 32767)]), (0.05, lambda: [input_entry(KEY_PRESSED, KEYS["P"])]),
                 (0.3, lambda: [input_entry(KEY_RELEASED, KEYS["P"])]), (0.003, lambda: [axis(1, 0)]),
                 (0.3, lambda: [axis(0, 0)]), (0, lambda: [input_entry(KEY_PRESSED, KEYS["K"])])]
        for pause, entries in steps:  # each stamped as it is sent, at the stimulus's own pace
            sender.send(batch("desk", *entries()))
            time.sleep(pause)
        rows = lambda: [row[0] for row in json.loads(self.browser.evaluate("JSON.stringify(%s)" % self.ROWS))]
        self.assertTrue(eventually(lambda: rows() and rows()[0].endswith("K")), rows())
        self.assertEqual(list(reversed(rows())), ["623P", "5K"], "no 6 then 23P, no ghost 2 or 6")

    def test_a_hidden_page_draws_nothing_and_holds_no_stream_and_shows_the_truth_when_shown(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"]), input_entry(KEY_RELEASED, KEYS["A"])))
        self.open(receiver.page + "?show=keyboard&counters=1&reset=1", receiver)
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.keyboard') !== null")))
        count = "document.querySelector('.key[data-key=\"A\"] .count')?.textContent"
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"]), input_entry(KEY_RELEASED, KEYS["A"])))
        self.assertTrue(eventually(lambda: self.browser.evaluate(count) == "1"), self.browser.evaluate(count))
        see = """Object.defineProperty(document, 'visibilityState', {configurable: true, get: () => '%s'});
            document.dispatchEvent(new Event('visibilitychange'));"""
        self.browser.evaluate(see % "hidden")  # as a streaming host hides its source
        self.assertTrue(receiver.wait("overlay page disconnected"), "the stream let go of")
        frames = self.browser.evaluate("+document.getElementById('overlay').dataset.frames")
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))  # pressed while hidden, still held
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"]), input_entry(KEY_RELEASED, KEYS["A"])))
        self.assertFalse(self.key_down("W"))
        before = receiver.err.text().count("overlay page connected")
        self.assertEqual(self.browser.evaluate("+document.getElementById('overlay').dataset.frames"), frames,
                         "no frame drawn while hidden")
        self.browser.evaluate(see % "visible")
        self.assertTrue(eventually(lambda: receiver.err.text().count("overlay page connected") > before))
        self.assertTrue(eventually(lambda: self.key_down("W")), "what is held, from the hello")
        self.assertTrue(eventually(lambda: self.browser.evaluate(count) == "2"), "counted on, not from zero again")

    def test_the_receivers_totals_outlive_a_reload_and_a_reconnect_and_reset_clears_them(self):
        receiver = self.receiver()
        count_of = "document.querySelector('.key[data-key=\"A\"] .count')?.textContent"
        total = lambda: self.browser.evaluate("document.querySelector('.counters')?.textContent || ''")
        sender = Sender(receiver.url)
        sender.send(batch("desk", *[input_entry(kind, KEYS["A"]) for _ in range(3) for kind in (KEY_PRESSED, KEY_RELEASED)]))
        self.assertTrue(receiver.wait("client connected"))
        self.open(receiver.page + "?show=keyboard&counters=1", receiver)  # after the presses: from the totals
        self.assertTrue(eventually(lambda: self.browser.evaluate(count_of) == "3"), self.browser.evaluate(count_of))
        self.assertTrue(total().startswith("3 presses"), total())
        self.open(receiver.page + "?show=keyboard&counters=1", receiver)  # reloaded
        self.assertTrue(eventually(lambda: self.browser.evaluate(count_of) == "3"))
        sender.close()
        self.assertTrue(receiver.wait("client disconnected"))
        again = self.keep(Sender(receiver.url))  # the client back
        again.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"]), input_entry(KEY_RELEASED, KEYS["A"])))
        self.assertTrue(eventually(lambda: self.browser.evaluate(count_of) == "4"), self.browser.evaluate(count_of))
        # The most in a second, kept by the receiver: the press after the
        # reconnect counts with those of the second before it, if any are.
        self.assertRegex(total(), r"\(most [34]\)", "the most in a second, kept by the receiver")
        self.open(receiver.page + "?show=keyboard&counters=1&reset=1", receiver)
        again.send(batch("desk", input_entry(KEY_PRESSED, KEYS["A"]), input_entry(KEY_RELEASED, KEYS["A"])))
        self.assertTrue(eventually(lambda: self.browser.evaluate(count_of) == "1"), self.browser.evaluate(count_of))
        self.assertTrue(total().startswith("1 presses"), total())

    # --- key bars ------------------------------------------------------------------------

    def test_key_bars_draw_each_press_as_long_as_it_was_held(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        self.browser.viewport(600, 500)
        self.open(receiver.page + "?mode=bars&keys=Z,X,C,V&speed=400&bg=202020", receiver)
        # Taps of 5, 20 and 200 ms, 20 ms apart, by the records' own times, all in one batch.
        entries, at = [], 1000
        for held in (5, 20, 200):
            entries += [input_entry(KEY_PRESSED, KEYS["Z"], time=at), input_entry(KEY_RELEASED, KEYS["Z"], time=at + held)]
            at += held + 20
        sender.send(batch("desk", *entries, input_entry(KEY_PRESSED, KEYS["X"], time=at)))
        # The heights a few frames after the three are drawn (the page fitted to the source by then),
        # with the track's, in one look: they scroll on, and leave the lane, after.
        track, *heights = json.loads(self.browser.evaluate(
            "new Promise((done) => { const until = performance.now() + 10000; let after = 0; const look = () => {"
            " const bars = [...document.querySelectorAll('.lane[data-key=\"Z\"] .bar')];"
            " const track = document.querySelector('.lane[data-key=\"Z\"] .track');"
            " if (bars.length === 3 && ++after > 3) done(JSON.stringify([track.getBoundingClientRect().height,"
            "   ...bars.map((b) => b.getBoundingClientRect().height)]));"
            " else if (performance.now() > until) done('[0]'); else requestAnimationFrame(look); }; look(); })"))
        self.assertEqual(len(heights), 3, "three bars drawn")
        px_per_ms = 0.4 * (track / 8) / 40
        frame = 1000 / 60 * px_per_ms
        for held, height in zip((5, 20, 200), heights):
            self.assertAlmostEqual(height, max(2, held * px_per_ms), delta=frame, msg="a %d ms press" % held)
        self.assertEqual(self.browser.evaluate("document.querySelector('.lane[data-key=\"Z\"] .count').textContent"),
                         "3")
        self.assertTrue(eventually(lambda: self.browser.evaluate(
            "document.querySelector('.lane[data-key=\"X\"] .bar.held') !== null")), "X held: its bar grows")
        # They scroll at the page's speed: the first bar's place at two frames a fifth of a second apart.
        moved, ms = json.loads(self.browser.evaluate(
            "new Promise((done) => { const bar = document.querySelector('.lane[data-key=\"Z\"] .bar');"
            " const first = [bar.getBoundingClientRect().top, performance.now()];"
            " const look = (t) => { if (t - first[1] < 200) { requestAnimationFrame(look); return; }"
            "   done(JSON.stringify([first[0] - bar.getBoundingClientRect().top, t - first[1]])); };"
            " requestAnimationFrame(look); })"))
        self.assertAlmostEqual(moved, ms * px_per_ms, delta=2 * frame + 1, msg="scrolled %.1f px in %.0f ms" % (moved, ms))
        with open(picture("overlay-bars.png"), "wb") as f:  # the README's picture
            sender.send(batch("desk", *[input_entry(kind, KEYS[k], time=at + 40 + 60 * i + (30 if kind == KEY_RELEASED else 0))
                                        for i, k in enumerate("CVCZ") for kind in (KEY_PRESSED, KEY_RELEASED)]))
            self.assertTrue(eventually(lambda: self.browser.evaluate(
                "document.querySelectorAll('.bar').length") >= 7))
            f.write(self.browser.screenshot())
        # Off the track's end, a bar is let go; the one held stays.
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelectorAll('.bar').length") == 1))
        self.assertTrue(self.browser.evaluate("document.querySelector('.lane[data-key=\"X\"] .bar.held') !== null"))

    def test_key_bars_scroll_away_from_their_key_in_each_direction(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        self.browser.viewport(600, 500)
        at = 1000
        for direction, (dx, dy) in (("up", (0, -1)), ("down", (0, 1)), ("left", (-1, 0)), ("right", (1, 0))):
            with self.subTest(dir=direction):
                self.open(receiver.page + "?mode=bars&keys=Z&speed=300&dir=" + direction, receiver)
                # The lane drawn and fitted to the source first, so that only the bar moves.
                sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["X"], time=at - 10)))
                self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('.lane') !== null")))
                self.settle()
                sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["Z"], time=at),
                                  input_entry(KEY_RELEASED, KEYS["Z"], time=at + 30)))
                at += 1000
                # The bar and the key's box at two frames a fifth of a second apart.
                moved = json.loads(self.browser.evaluate(
                    "new Promise((done) => { const look = () => document.querySelector('.lane .bar');"
                    " const wait = () => { if (!look()) { requestAnimationFrame(wait); return; }"
                    "   const bar = look(), first = bar.getBoundingClientRect(), t0 = performance.now();"
                    "   const name = document.querySelector('.lane .name').getBoundingClientRect();"
                    "   const later = (t) => { if (t - t0 < 200) { requestAnimationFrame(later); return; }"
                    "     const now = bar.getBoundingClientRect();"
                    "     done(JSON.stringify({dx: now.x - first.x, dy: now.y - first.y, ms: t - t0,"
                    "       away: [first.x + first.width / 2 - (name.x + name.width / 2),"
                    "              first.y + first.height / 2 - (name.y + name.height / 2)]})); };"
                    "   requestAnimationFrame(later); }; wait(); })"))
                along = moved["dx"] * dx + moved["dy"] * dy
                self.assertGreater(along, 0, moved)
                self.assertEqual(moved["dx"] * dy - moved["dy"] * dx, 0, "straight along the lane")
                self.assertGreater(moved["away"][0] * dx + moved["away"][1] * dy, 0, "on the far side of its key")

    # --- recordings played back -------------------------------------------------------

    def test_a_recording_played_back_at_8x_shows_every_press_and_takes_its_controls(self):
        records = tempfile.mkdtemp(prefix="cv_overlay_records_")
        self.addCleanup(shutil.rmtree, records, True)
        recording = self.receiver(also=("--record", records))
        sender = Sender(recording.url)
        for _ in range(30):  # taps of 15 ms, 15 ms apart: the stimulus, as a player makes it
            sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["K"])))
            time.sleep(0.015)
            sender.send(batch("desk", input_entry(KEY_RELEASED, KEYS["K"])))
            time.sleep(0.015)
        sender.close()
        self.assertTrue(recording.wait("client disconnected"))
        recording.stop()
        path = os.path.join(records, os.listdir(records)[0])
        player = self.receiver(also=("--replay", path, "--speed", "8"))
        self.open(player.page + "?show=keyboard&counters=1", player)
        count = "document.querySelector('.key[data-key=\"K\"] .count')?.textContent"
        self.assertTrue(eventually(lambda: self.browser.evaluate(count) == "30"),
                        (self.browser.evaluate(count), player.err.text(), self.browser.evaluate("document.title")))
        self.assertTrue(eventually(lambda: player.wait("the replay ended", 0.1)), "played through at 8x, 0.11 s")
        state = lambda query: json.loads(urllib.request.urlopen(replay_control(player, query), timeout=5).read())
        self.assertEqual(state("")["players"], ["desk"])
        self.assertFalse(state("")["playing"], "stopped at its end")
        sought = state("?seek=0")  # back to its start: the pages as they were then, K just pressed
        self.assertEqual(sought["at_ms"], 0)
        self.assertTrue(eventually(lambda: self.browser.evaluate(count) == "1" and self.key_down("K")),
                        self.browser.evaluate(count))
        stepped = state("?action=step")  # its next batch: K let go
        self.assertGreater(stepped["at_ms"], 0)
        self.assertFalse(stepped["playing"])
        self.assertTrue(eventually(lambda: not self.key_down("K")))
        with self.assertRaises(urllib.error.HTTPError) as refused:
            urllib.request.urlopen(replay_control(player, "?speed=20"), timeout=5)
        self.assertEqual(refused.exception.code, 400)
        # The setup page shows the controls, and its Play plays.
        self.browser.open(player.page + "setup")
        shown = "document.getElementById('replay') && !document.getElementById('replay').hidden"
        self.assertTrue(eventually(lambda: self.browser.evaluate(shown)), "the replay's controls")
        self.assertTrue(eventually(lambda: "desk" in self.browser.evaluate(
            "document.getElementById('replay-players').textContent")))
        self.assertEqual(self.browser.evaluate("document.getElementById('replay-play').textContent"), "Play")
        self.browser.evaluate("document.getElementById('replay-play').click()")
        self.assertTrue(eventually(lambda: state("")["playing"] or state("")["at_ms"] >= state("")["length_ms"]))

    def test_a_replay_shows_the_recorded_lengths_at_every_speed(self):
        records = tempfile.mkdtemp(prefix="cv_overlay_records_")
        self.addCleanup(shutil.rmtree, records, True)
        recording = self.receiver(also=("--record", records))
        sender = Sender(recording.url)
        start = int(time.monotonic() * 1000) + 50
        steps = []
        for i, (key, length) in enumerate((("Q", 30), ("W", 60), ("E", 100), ("R", 250))):
            steps += [(start + 250 * i, KEY_PRESSED, key), (start + 250 * i + length, KEY_RELEASED, key)]
        for at, kind, key in steps:  # each record sent as it happens, as a client sends it
            time.sleep(max(0, at / 1000 - time.monotonic()))
            sender.send(batch("desk", input_entry(kind, KEYS[key], time=at)))
        sender.close()
        self.assertTrue(recording.wait("client disconnected"))
        recording.stop()
        path = os.path.join(records, os.listdir(records)[0])
        rows = lambda: json.loads(self.browser.evaluate("JSON.stringify(%s)" % self.ROWS))
        seen = {}
        for speed in ("1", "0.5", "4"):
            with self.subTest(speed=speed):
                player = self.receiver(also=("--replay", path, "--speed", speed))
                self.open(player.page + "?show=log&fps=60", player)
                self.assertTrue(player.wait("the replay ended", 30))
                self.assertTrue(eventually(lambda: len(rows()) == 4 and not self.browser.evaluate(
                    "document.querySelector('.log .entry.held') !== null")), rows())
                seen[speed] = [(text, int(length.split()[1][:-2])) for text, length, _ in reversed(rows())]
                player.stop()
        for speed in ("1", "0.5", "4"):  # the recorded lengths, within a millisecond of the clock's
            self.assertEqual([text for text, _ in seen[speed]], ["Q", "W", "E", "R"], seen)
            for (text, ms), length in zip(seen[speed], (30, 60, 100, 250)):
                self.assertLessEqual(abs(ms - length), 1, (speed, seen))

    # --- the setup page and what the page says of its parameters --------------------

    def test_unknown_parameters_are_said_and_never_drawn_on_a_transparent_page(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        status = "document.getElementById('status')"
        for query, said in (("show=keybaord,keyboard", "keybaord"), ("board=wsad", "board=wsad"),
                            ("theme=purple", "theme=purple"), ("layout=xx", "layout=xx"), ("bord=60", "bord=")):
            with self.subTest(query=query):
                self.open(receiver.page + "?" + query + "&bg=202020", receiver)
                self.assertTrue(eventually(lambda: said in self.browser.evaluate("document.title")))
                self.assertTrue(eventually(lambda: self.key_down("W")), "the default used in its place")
                self.assertTrue(self.browser.evaluate(
                    f"!{status}.hidden && getComputedStyle({status}).visibility === 'visible' && "
                    f"{status}.textContent.includes({said!r})"), "on a solid page, said on it")
                self.open(receiver.page + "?" + query, receiver)
                self.assertTrue(eventually(lambda: said in self.browser.evaluate("document.title")))
                self.assertTrue(eventually(lambda: self.key_down("W")))
                self.assertEqual(self.browser.evaluate(f"getComputedStyle({status}).visibility"), "hidden")
        self.assertTrue(any("keybaord" in line for line in self.browser.log), "said in the console too")
        # A colour the table's form lets pass but the browser does not take.
        self.open(receiver.page + "?bg=notacolour", receiver)
        self.assertTrue(eventually(lambda: "bg=notacolour is no colour the browser knows" in self.browser.evaluate(
            "document.title")))
        self.assertTrue(self.browser.evaluate("document.documentElement.classList.contains('transparent')"))

    def frame(self, expression):
        """The value of expression in the setup page's preview (its document is d)."""
        return self.browser.evaluate("(() => { const d = document.getElementById('preview').contentDocument;"
                                     " return d && (%s); })()" % expression)

    def test_the_setup_page_previews_and_writes_an_address_that_draws_what_it_showed(self):
        receiver = self.receiver()
        self.browser.viewport(1500, 1000)
        self.browser.open(receiver.page + "setup")
        self.assertTrue(eventually(lambda: self.browser.evaluate("(document.getElementById('size')?.value || '') !== ''")))
        # With no client at all, the demo input lights keys in the preview.
        self.assertTrue(eventually(lambda: self.frame("d.querySelector('.key.down') !== null"), timeout=15))
        with open(picture("overlay-setup.png"), "wb") as f:
            f.write(self.browser.screenshot())
        set_control = """((name, value) => { const node = document.querySelector(`[data-param="${name}"]`);
            node.value = value; node.dispatchEvent(new Event('change', {bubbles: true})); return true; })"""
        for name, value in (("board", "wasd-iso"), ("layout", "de"), ("bg", "202020")):
            self.browser.evaluate("%s(%r, %r)" % (set_control, name, value))
        self.browser.evaluate("""(() => { for (const [id, v] of [['width', 400], ['height', 200]]) {
            const n = document.getElementById(id); n.value = v; n.dispatchEvent(new Event('input', {bubbles: true})); }
            const live = document.querySelector('input[name=input][value=live]'); live.checked = true;
            live.dispatchEvent(new Event('change')); return true; })()""")
        address = self.browser.evaluate("document.getElementById('url').value")
        for part in ("board=wasd-iso", "layout=de", "bg=202020"):
            self.assertIn(part, address)
        self.assertNotIn("demo", address)
        self.assertEqual(self.browser.evaluate("document.getElementById('size').value"), "400 × 200")
        # The player's own input in the preview, held while both are looked at.
        sender = self.keep(Sender(receiver.url))
        sender.send(batch("desk", input_entry(KEY_PRESSED, KEYS["W"])))
        self.assertTrue(eventually(lambda: self.frame(
            "!d.location.search.includes('demo') && d.querySelector('.key[data-key=\"W\"].down') !== null")))
        self.assertEqual(self.browser.evaluate("document.getElementById('frame-box').dataset.scale"), "1")
        box = self.browser.evaluate("JSON.stringify(document.getElementById('preview').getBoundingClientRect())")
        import json
        box = json.loads(box)
        # Drawn: two of the preview's frames since (nothing moves while a key is held).
        self.assertTrue(self.browser.evaluate(
            "new Promise((done) => { const w = document.getElementById('preview').contentWindow;"
            " w.requestAnimationFrame(() => w.requestAnimationFrame(() => done(true))); })"))
        previewed = png_pixels(self.browser.screenshot(clip=(box["x"], box["y"], 400, 200)))
        self.browser.viewport(400, 200)
        self.open(address, receiver)
        self.assertTrue(eventually(lambda: self.key_down("W")))
        self.assertTrue(self.browser.evaluate(
            "new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(() => done(true))))"))
        page = png_pixels(self.browser.screenshot())
        self.assertEqual(previewed[:2], page[:2])
        differ = sum(a != b for row_a, row_b in zip(previewed[2], page[2]) for a, b in zip(row_a, row_b))
        self.assertLess(differ, 400 * 200 // 100, "pixels that differ between the preview and the page")

    def test_the_setup_page_marks_what_the_page_would_change_and_follows_the_parts_size(self):
        receiver = self.receiver()
        self.browser.viewport(1500, 700)
        self.browser.open(receiver.page + "setup")
        self.assertTrue(eventually(lambda: self.browser.evaluate("(document.getElementById('size')?.value || '') !== ''")))
        value = lambda expression: self.browser.evaluate(expression)
        size = lambda: value("document.getElementById('size').value")
        preset = lambda: value("document.getElementById('preset').selectedOptions[0].textContent")
        typed = """((selector, text, kind) => { const node = document.querySelector(selector);
            if (node.type === 'checkbox') node.checked = text === '1'; else node.value = text;
            node.dispatchEvent(new Event(kind || 'input', {bubbles: true})); return true; })"""
        type_into = lambda selector, text, kind="input": value("%s(%r, %r, %r)" % (typed, selector, text, kind))
        # The size follows the parts until one is typed; the preset names it.
        self.assertEqual((size(), preset()), ("1280 \u00d7 680", "Everything (keyboard, mouse, a pad, last chords) "
                                                                  "(1280 \u00d7 680)"))
        for part in ("gamepad", "history"):
            type_into('[data-param="show"][value="%s"]' % part, "0", "change")
        self.assertEqual((size(), preset()), ("1280 \u00d7 336", "Keyboard and mouse (1280 \u00d7 336)"))
        value("document.querySelector('[data-copy=url]').click(), true")
        self.assertTrue(eventually(lambda: value("document.getElementById('copied').textContent").startswith("Copied:")))
        type_into("#width", "1000")
        self.assertEqual((size(), preset()), ("1000 \u00d7 336", "My own size"))
        self.assertEqual(value("document.getElementById('copied').textContent"), "", "what was copied is not shown")
        type_into('[data-param="show"][value="gamepad"]', "1", "change")
        self.assertEqual(size(), "1000 \u00d7 336", "a typed size stays")
        # Each value the page would change or drop, marked on its field, and
        # left out of the address.
        for name, text, said in (("fps", "1000", "240 is used"), ("loglen", "0", "1 is used"),
                                 ("speed", "-5", "50 is used"), ("scale", "abc", "is not a number"),
                                 ("dirs", "zzz", "no stick keys are used"), ("buttons", "U:LP,NOPE", "left out"),
                                 ("bg", "notacolour", "the page stays transparent")):
            type_into('[data-param="%s"]' % name, text)
        type_into("#width", "99999")
        marks = json.loads(value("""JSON.stringify([...document.querySelectorAll('input.invalid')].map((n) =>
            [n.dataset.param || n.id, (n.id ? document.getElementById(n.id + '-problem')
              : n.closest('label').parentNode.querySelector('.problem')).textContent]))"""))
        self.assertEqual(sorted(name for name, _ in marks),
                         ["bg", "buttons", "dirs", "fps", "loglen", "scale", "speed", "width"])
        for name, words in marks:
            self.assertTrue(words, name)
        self.assertIn("7680 is used", dict(marks)["width"])
        address = value("document.getElementById('url').value")
        for wrong in ("1000", "abc", "zzz", "NOPE", "notacolour", "loglen=0", "speed=-5"):
            self.assertNotIn(wrong, address)
        for right in ("fps=240", "loglen=1", "speed=50", "buttons=U%3ALP"):
            self.assertIn(right, address)
        self.assertEqual(size(), "7680 \u00d7 336")
        # The controls scrolled to their end: the preview stays in view.
        value("document.querySelector('[data-param=\"bg\"]').scrollIntoView(), true")
        self.assertGreater(value("document.scrollingElement.scrollTop"), 0, "a page taller than the window")
        top = value("document.getElementById('stage').getBoundingClientRect().top")
        self.assertTrue(0 <= top < 700, top)
        with open(picture("overlay-setup-fields.png"), "wb") as f:
            f.write(self.browser.screenshot())

    def test_each_preset_is_the_shape_the_page_fits_its_parts_to(self):
        receiver = self.receiver()
        self.browser.viewport(3000, 2000)
        self.browser.open(receiver.page + "?demo=1")
        sizes = json.loads(self.browser.evaluate("import('/sizes.js').then((m) => JSON.stringify(m.SIZES))"))
        self.assertGreaterEqual(len(sizes), 8)
        for label, query, width, height in sizes:
            with self.subTest(label):
                # At scale 1, as large as they are drawn: their shape.
                self.browser.open(receiver.page + "?scale=1&demo=1&" + query)
                self.assertTrue(eventually(lambda: self.browser.evaluate(
                    "+document.getElementById('overlay')?.dataset.frames > 2")))
                self.settle()
                drawn = json.loads(self.browser.evaluate("""JSON.stringify((({ offsetWidth: w, offsetHeight: h }) =>
                    [w, h])(document.getElementById('overlay')))"""))
                self.assertAlmostEqual(width / height, drawn[0] / drawn[1], delta=0.02 * width / height,
                                       msg="%s: %s drawn" % (label, drawn))

    def test_small_sources_keep_each_count_on_its_cap_and_the_counters_line_whole(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        presses = []
        for i in range(120):
            for key in ("W", "A", "S", "D"):
                presses += [input_entry(KEY_PRESSED, KEYS[key], time=1000 + i * 20),
                            input_entry(KEY_RELEASED, KEYS[key], time=1005 + i * 20)]
        sender.send(batch("alice", *presses))
        self.browser.open(receiver.page + "?demo=1")
        sizes = json.loads(self.browser.evaluate("import('/sizes.js').then((m) => JSON.stringify(m.SIZES))"))
        looked = """JSON.stringify((() => { const box = (n) => n.getBoundingClientRect();
            const counts = [...document.querySelectorAll('.key .count')].filter((c) => !c.hidden).map((c) => {
              const [k, b] = [box(c.parentNode), box(c)];
              return b.left >= k.left - 0.5 && b.right <= k.right + 0.5 && b.top >= k.top - 0.5 && b.bottom <= k.bottom + 0.5; });
            const line = document.querySelector('.counters .line'), at = box(line), first = box(line.firstChild);
            const phrases = [...line.children].map((p) => { const b = box(p);
              return b.top > first.top + 1 ? 'hidden' : (b.left >= at.left - 0.5 && b.right <= at.right + 0.5 &&
                b.bottom <= at.bottom + 0.5 ? 'whole' : 'cut'); });
            return { counts, phrases, shown: [...document.querySelectorAll('.key .count')].length,
                     inside: at.right <= innerWidth + 0.5 && at.left >= -0.5 }; })())"""
        for width, height in [(w, h) for _, _, w, h in sizes] + [(400, 200)]:
            with self.subTest(size=(width, height)):
                self.browser.viewport(width, height)
                self.open(receiver.page + "?client=alice&board=wasd&counters=on&show=keyboard", receiver)
                self.assertTrue(eventually(lambda: self.browser.evaluate(
                    "document.querySelectorAll('.key .count').length === 4")))
                self.settle()
                seen = json.loads(self.browser.evaluate(looked))
                self.assertTrue(all(seen["counts"]), "a count outside its cap: %s" % seen)
                self.assertTrue(seen["inside"], seen)
                self.assertEqual(seen["phrases"][0], "whole", seen)
                self.assertNotIn("cut", seen["phrases"], seen)
                # The phrases shown come first; those that go, go from the end.
                self.assertEqual(seen["phrases"], sorted(seen["phrases"], key=lambda p: p == "hidden"), seen)
                if (width, height) == (400, 200):
                    with open(picture("overlay-wasd-small.png"), "wb") as f:
                        f.write(self.browser.screenshot())

    def test_the_aims_own_motion_draws_a_trail_that_no_screen_edge_holds_back(self):
        receiver = self.receiver()
        sender = self.keep(Sender(receiver.url))
        self.browser.viewport(400, 600)
        self.open(receiver.page + "?show=mouse&mouse=motion&scale=1&bg=202020", receiver)
        trail = lambda: [tuple(map(float, point.split(","))) for point in (self.browser.evaluate(
            "document.querySelector('.mouse .trail')?.getAttribute('points') || ''") or "").split()]
        # The aim moved right and a little down, as the client sends it
        # (relative motion, 12), in steps of its cycles.
        sender.send(batch("desk", *[input_entry(12, x=6, y=2) for _ in range(5)]))
        self.assertTrue(eventually(lambda: len(trail()) == 6), trail())
        points = trail()
        self.assertEqual(points[0], (0.0, 0.0), "the newest at the centre")
        self.assertLess(points[-1][0], -50, "it came from the left, 30 counts: past the dial's edge")
        self.assertLess(points[-1][1], 0, "it moved down: it came from above")
        # Gone once the aim is still: nothing is drawn again after.
        self.assertTrue(eventually(lambda: trail() == []))
        # A 180-degree flick: thousands of counts in a tenth of a second, spanning the dial.
        sender.send(batch("desk", *[input_entry(12, x=-150) for _ in range(20)]))
        self.assertTrue(eventually(lambda: len(trail()) > 10))
        self.assertGreater(max(x for x, _ in trail()), 100, "from far right of the dial's edge")
        # The setup page writes it.
        self.browser.open(receiver.page + "setup")
        self.assertTrue(eventually(lambda: self.browser.evaluate("(document.getElementById('size')?.value || '') !== ''")))
        self.browser.evaluate("""(() => { const n = document.querySelector('[data-param="mouse"]'); n.value = 'motion';
            n.dispatchEvent(new Event('change', {bubbles: true})); return true; })()""")
        self.assertIn("mouse=motion", self.browser.evaluate("document.getElementById('url').value"))

    def test_the_setup_page_fits_a_narrow_dock(self):
        receiver = self.receiver()
        self.browser.viewport(320, 900)
        self.browser.open(receiver.page + "setup")
        self.assertTrue(eventually(lambda: self.browser.evaluate("(document.getElementById('size')?.value || '') !== ''")))
        # Nothing wider than the dock: no side-scrolling, every control reachable.
        self.assertLessEqual(self.browser.evaluate("document.scrollingElement.scrollWidth"), 320)
        wide = self.browser.evaluate("""[...document.querySelectorAll('input, select, button')].filter((n) =>
            n.getBoundingClientRect().right > 320.5).map((n) => n.id || n.dataset.param || n.textContent).join(',')""")
        self.assertEqual(wide, "")
        self.assertTrue(eventually(lambda: self.frame("d.querySelector('.key.down') !== null"), timeout=15))
        with open(picture("overlay-setup-dock.png"), "wb") as f:
            f.write(self.browser.screenshot())

    def test_the_setup_page_pictures_a_keyboard_stick_and_its_buttons(self):
        receiver = self.receiver()
        self.browser.open(receiver.page + "setup?mode=log&notation=numpad&dirs=hitbox&socd=up&buttons=U:LP,J:LK")
        caps = "[...document.querySelectorAll('#stick-map .cap')].map((c) => [c.className, c.textContent])"
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.getElementById('stick-map')?.hidden === false")))
        self.assertEqual(json.loads(self.browser.evaluate("JSON.stringify(%s)" % caps)),
                         [["cap up", "SPACE \u2191"], ["cap left", "A \u2190"], ["cap down", "S \u2193"],
                          ["cap right", "D \u2192"], ["cap", "U LP"], ["cap", "J LK"]])
        self.assertIn("dirs=hitbox", self.browser.evaluate("document.getElementById('url').value"))

    def test_the_setup_page_says_what_its_preview_could_not_use(self):
        receiver = self.receiver(overlay_dir=self.skins(flat={"skin.json": "{}"}))
        self.browser.open(receiver.page + "setup")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('[data-param=skin]') !== null")))
        said = lambda: self.browser.evaluate(
            "document.getElementById('preview-says').hidden ? '' : document.getElementById('preview-says').textContent")
        set_skin = """(() => { const node = document.querySelector('[data-param="skin"]');
            node.value = %r; node.dispatchEvent(new Event('change', {bubbles: true})); return true; })()"""
        for value, words in (("nowhere", "The skin nowhere could not be used (there is no skins/nowhere/skin.json"),
                             ("flat", "The skin flat could not be used (it has neither pads nor a keyboard)")):
            self.browser.evaluate(set_skin % value)
            self.assertTrue(eventually(lambda: said().startswith("The page says: " + words)), said())
        self.browser.evaluate(set_skin % "")
        self.assertTrue(eventually(lambda: said() == ""), "nothing to say once it is gone")

    def test_the_setup_page_offers_the_receivers_skins(self):
        import json
        skin = json.dumps({"pads": {"xbox": {"image": "pad.svg", "buttons": {}}}})
        base = self.skins(flat={"skin.json": skin}, mine={"skin.json": skin}, empty={"readme.txt": "no skin here"},
                          **{"bad name": {"skin.json": skin}})
        os.symlink(os.path.join(base, "skins", "flat"), os.path.join(base, "skins", "linked"))
        receiver = self.receiver(overlay_dir=base)
        listed = lambda r: json.loads(urllib.request.urlopen(r.page + "skins/", timeout=5).read())
        self.assertEqual(listed(receiver), ["flat", "mine"], "a skin.json each, plain names, no link")
        self.assertEqual(listed(self.receiver()), [], "no --overlay-dir, no skins")
        self.browser.open(receiver.page + "setup")
        offered = "JSON.stringify([...(document.getElementById('skins')?.options || [])].map((o) => o.value))"
        self.assertTrue(eventually(lambda: json.loads(self.browser.evaluate(offered)) == ["flat", "mine"]))
        self.assertIn("the receiver has: flat, mine", self.browser.evaluate(
            "document.querySelector('[data-param=skin]').closest('div').querySelector('.hint').textContent"))

    def test_the_setup_page_explains_a_pasted_address(self):
        receiver = self.receiver()
        self.browser.open(receiver.page + "setup")
        self.assertTrue(eventually(lambda: self.browser.evaluate("document.querySelector('[data-param=fade]') !== null")))
        said = self.browser.evaluate("""(() => { const p = document.getElementById('pasted');
            p.value = 'http://127.0.0.1:16899/?show=keybaord&board=wsad&fade=99';
            p.dispatchEvent(new Event('input')); document.getElementById('load').click();
            return [...document.querySelectorAll('#problems li')].map((li) => li.textContent).join('|'); })()""")
        for part in ("keybaord", "board=wsad", "fade=99 is out of range"):
            self.assertIn(part, said)
        self.assertEqual(self.browser.evaluate("document.querySelector('[data-param=fade]').value"), "30")
        with urllib.request.urlopen(receiver.page + "setup") as answer:
            self.assertIn("frame-ancestors 'self'", answer.headers["Content-Security-Policy"])

    def test_the_files_are_served_with_their_types(self):
        receiver = self.receiver()
        for path, kind in (("/", "text/html"), ("/overlay", "text/html"), ("/overlay.css", "text/css"),
                           ("/overlay.js", "text/javascript"), ("/params.js", "text/javascript")):
            with self.subTest(path=path), urllib.request.urlopen(receiver.page.rstrip("/") + path) as answer:
                self.assertTrue(answer.headers["Content-Type"].startswith(kind))
                body = answer.read()
                self.assertNotIn(b"https://", body, "nothing from another host")
        with self.assertRaises(urllib.error.HTTPError) as missing:
            urllib.request.urlopen(receiver.page + "nothing-here")
        self.assertEqual(missing.exception.code, 404)


if __name__ == "__main__":
    unittest.main()
