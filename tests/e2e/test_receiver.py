"""cv_receiver as another sender sees it: text messages are shown as they
came, and a client's traffic is summed up when it leaves."""
import asyncio
import json
import re
import struct
import unittest

import websockets

from common import Receiver, free_port


def key_press_batch(name, code):
    record = struct.pack("<QIHH", 1234, 0, 4, code) + bytes(8)
    return name.encode().ljust(64, b"\0") + b"\0" + record


async def send_all(url, messages):
    async with websockets.connect(url, compression=None) as socket:
        for message in messages:
            await socket.send(message)


class ReceiverTraffic(unittest.TestCase):
    def test_text_messages_are_shown_and_traffic_is_summed_per_client(self):
        receiver = Receiver(free_port())
        short_text = '{"event":"keydown","keycode":30}'
        long_text = "x" * 200  # needs the 2-byte extended length
        batch = key_press_batch("rx-test", 0x30)
        try:
            asyncio.run(send_all(receiver.url, [batch, short_text, long_text]))
        finally:
            receiver.process.send_signal(2)
            out, err = receiver.process.communicate(timeout=5)
        lines = [json.loads(line) for line in out.splitlines()]
        self.assertEqual([line["event"] for line in lines], ["key_pressed", "text", "text"])
        self.assertEqual((lines[0]["client"], lines[0]["key"]), ("rx-test", "A"))
        self.assertEqual([lines[1]["text"], lines[2]["text"]], [short_text, long_text])
        payload = len(batch) + len(short_text) + len(long_text)
        # Masked client frames: 2 + 4 header bytes below 126 payload bytes, 4 + 4 up to 65535.
        frames = payload + 6 + 6 + 8
        self.assertRegex(err, re.escape(f"client disconnected after 3 messages, {payload} payload bytes, "
                                        f"{frames} bytes in frames"))


if __name__ == "__main__":
    unittest.main()
