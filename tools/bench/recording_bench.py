"""What recording and playing back cost, side by side in one run:
    recording_bench.py --build DIR [--rounds N] [--seconds S]
- the receiver's CPU under 8000 mixed events a second (keys, pointer moves,
  a pad's sticks: 40 in each 5 ms batch), without and with --record, in turn,
  N rounds;
- the bytes a recording holds per event of that stream;
- replay at 1x: each batch's delay from the one before, as a page's stream
  hears it, against the recording's, over the batches of a second's stream;
  and at 8x, whether every event of it reaches the page;
- --verify and --export (csv, jsonl, ass) of one hour at 1000 events a second."""
import argparse
import asyncio
import json
import os
import shutil
import statistics
import subprocess
import tempfile
import time

import websockets

from processes import cpu_seconds
from receiver import ReceiverProcess
from wire import GAMEPAD_AXIS, KEY_PRESSED, KEY_RELEASED, KEYS, MOUSE_MOVED, batch, input_entry, pad_entry


def mixed_batch(i, per_batch=40):
    """A batch of the mixed stream: mostly pointer moves and a stick, a key every few."""
    entries = []
    for j in range(per_batch):
        n = i * per_batch + j
        if n % 10 == 0:
            entries.append(input_entry(KEY_PRESSED if n % 20 == 0 else KEY_RELEASED, KEYS["W"]))
        elif n % 3 == 0:
            entries.append(pad_entry(GAMEPAD_AXIS, 1, part=n % 2, value=(n * 97) % 65535 - 32767))
        else:
            entries.append(input_entry(MOUSE_MOVED, x=n % 1920, y=(n // 7) % 1080))
    return batch("bench", *entries)


async def stream(url, batches, every=0.005):
    """Sends the batches every 5 ms (by the clock: no drift)."""
    async with websockets.connect(url, compression=None, max_size=None) as socket:
        start = time.monotonic()
        for i, message in enumerate(batches):
            await asyncio.sleep(max(0, start + i * every - time.monotonic()))
            await socket.send(message)


def receiver_cpu(build, seconds, record_dir=None):
    options = ("--record", record_dir) if record_dir else ()
    receiver = ReceiverProcess(*options, program=os.path.join(build, "cv_receiver"), stdout="none")
    try:
        batches = [mixed_batch(i) for i in range(int(seconds / 0.005))]
        before = cpu_seconds(receiver.pid)
        asyncio.run(stream(receiver.url, batches))
        receiver.wait("client disconnected", 10)
        return (cpu_seconds(receiver.pid) - before) / seconds * 100, len(batches) * 40
    finally:
        receiver.stop()


async def hear(url, count, timeout=60):
    """The arrival times (monotonic s) of count events on a page's stream."""
    times = []
    async with websockets.connect(url, max_size=None) as socket:
        deadline = time.monotonic() + timeout
        while sum(n for _, n in times) < count and time.monotonic() < deadline:
            message = await asyncio.wait_for(socket.recv(), timeout)
            events = [e for e in json.loads(message) if e["event"] not in ("hello", "bye")]
            if events:
                times.append((time.monotonic(), len(events)))
    return times


def replay_figures(build, path, count, speed):
    receiver = ReceiverProcess("--replay", path, "--speed", str(speed), program=os.path.join(build, "cv_receiver"),
                               stdout="none")
    try:
        return asyncio.run(hear(receiver.url + "events", count))
    finally:
        receiver.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=4)
    args = parser.parse_args()
    work = tempfile.mkdtemp(prefix="cv_recording_bench_")
    try:
        plain, recorded = [], []
        for round_ in range(args.rounds):
            record_dir = os.path.join(work, "round%d" % round_)
            plain.append(receiver_cpu(args.build, args.seconds)[0])
            cpu, events = receiver_cpu(args.build, args.seconds, record_dir)
            recorded.append(cpu)
        files = sorted(os.path.join(record_dir, name) for name in os.listdir(record_dir))
        size = os.path.getsize(files[0])
        print("recording: receiver CPU at 8000 events/s: %.1f %% of a core without, %.1f %% with --record (%.2fx),"
              " means of %d rounds" % (statistics.mean(plain), statistics.mean(recorded),
                                       statistics.mean(recorded) / statistics.mean(plain), args.rounds))
        print("recording: %d bytes for %d events: %.1f bytes an event" % (size, events, size / events))
        # Replay at 1x: one second of the stream, each batch's gap against the recording's 5 ms.
        short_dir = os.path.join(work, "short")
        receiver = ReceiverProcess("--record", short_dir, program=os.path.join(args.build, "cv_receiver"),
                                   stdout="none")
        # Each batch with a key in it: the receiver hands such a batch to the
        # pages at once (motion alone it holds up to 16 ms, as live).
        asyncio.run(stream(receiver.url, [batch("bench", input_entry(KEY_PRESSED if i % 2 == 0 else KEY_RELEASED,
                                                                     KEYS["W"]))
                                          for i in range(200)]))
        receiver.wait("client disconnected", 10)
        receiver.stop()
        short = os.path.join(short_dir, os.listdir(short_dir)[0])
        heard = replay_figures(args.build, short, 200, 1)
        gaps = [(b[0] - a[0]) * 1000 for a, b in zip(heard, heard[1:])]
        recorded_gaps = json.loads(subprocess.run(
            [os.path.join(args.build, "cv_receiver"), "--export", short, "--to", "jsonl"], capture_output=True,
            text=True).stdout.splitlines()[-1])["time_ms"] / max(1, len(heard) - 1)
        off = sorted(abs(g - recorded_gaps) for g in gaps)
        print("replay 1x: %d messages, each gap within %.2f ms of the recording's at the median, %.2f ms at p99"
              % (len(heard), off[len(off) // 2], off[int(len(off) * 0.99)]))
        fast = replay_figures(args.build, files[0], events, 8)
        print("replay 8x: %d of %d events reached the page" % (sum(n for _, n in fast), events))
        # An hour at 1000 events a second, written as fast as the receiver takes it.
        hour_dir = os.path.join(work, "hour")
        receiver = ReceiverProcess("--record", hour_dir, "--record-max", "4096",
                                   program=os.path.join(args.build, "cv_receiver"), stdout="none")
        asyncio.run(stream(receiver.url, [mixed_batch(i, 500) for i in range(7200)], every=0))
        receiver.wait("client disconnected", 120)
        receiver.stop()
        hour = os.path.join(hour_dir, os.listdir(hour_dir)[0])
        for said, what in (("--verify", ["--verify", hour]), ("--export --to csv", ["--export", hour, "--to", "csv"]),
                           ("--export --to jsonl", ["--export", hour, "--to", "jsonl"]),
                           ("--export --to ass", ["--export", hour, "--to", "ass"])):
            started = time.monotonic()
            subprocess.run([os.path.join(args.build, "cv_receiver")] + what, stdout=subprocess.DEVNULL, check=False)
            print("%s of 3 600 000 events (%d MB): %.1f s" % (said, os.path.getsize(hour) // 1000000,
                                                               time.monotonic() - started))
    finally:
        shutil.rmtree(work, True)


if __name__ == "__main__":
    main()
