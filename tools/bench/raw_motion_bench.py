#!/usr/bin/python3
"""--raw-motion's cost, side by side: the real client capturing the mouse
(-m) with and without it, on a private Xvfb, while cv_injector makes
relative moves (each a position and a raw motion) at a rate; in rounds,
alternating. Per run: the client's CPU, its messages a second, the bytes a
move cost on the wire (the receiver's traffic over the moves), and, with
--raw-motion, how many relative-motion records a message held at most.

  raw_motion_bench.py --build DIR [--rate N] [--seconds S] [--rounds N]
"""
import argparse
import json
import os
import re
import signal
import statistics
import subprocess
import sys

from processes import cpu_seconds
from receiver import ReceiverProcess


def run(build, raw, rate, seconds):
    receiver = ReceiverProcess(program=os.path.join(build, "cv_receiver"), json=True)
    client = subprocess.Popen([os.path.join(build, "cv_client"), "-a", receiver.url, "-n", "bench", "-m"] +
                              (["--raw-motion"] if raw else []), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True)
    for line in client.stdout:
        if "uiohook started" in line:
            break
    start = cpu_seconds(client.pid)
    subprocess.run([os.path.join(build, "tools", "cv_injector"), "--pattern", "relative", "--rate", str(rate),
                    "--count", str(rate * seconds)], check=True, stdout=subprocess.DEVNULL)
    cpu = cpu_seconds(client.pid) - start
    client.send_signal(signal.SIGINT)
    client.wait(10)
    out, err = receiver.stop()
    events = [json.loads(line) for line in out.splitlines() if line.startswith("{")]
    batches = {}
    for event in events:
        batches.setdefault(event["received_us"], []).append(event["event"])
    moves = sum(1 for e in events if e["event"] == "mouse_moved")
    traffic = re.findall(r"client disconnected after \d+ messages, (\d+) payload bytes", err)
    received = int(traffic[-1]) if traffic else 0
    return {"cpu_ms_per_s": cpu * 1000 / seconds, "messages_per_s": len(batches) / seconds,
            "bytes_per_move": received / max(1, rate * seconds),
            "motion_a_message_most": max((b.count("mouse_motion") for b in batches.values()), default=0),
            "moves_seen": moves}


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True)
    parser.add_argument("--rate", type=int, default=8000)
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=3)
    args = parser.parse_args()
    runs = {False: [], True: []}
    for _ in range(args.rounds):
        for raw in (False, True):
            runs[raw].append(run(args.build, raw, args.rate, args.seconds))
    print("| figure | -m | -m --raw-motion | ratio |\n|---|---|---|---|")
    for key in ("cpu_ms_per_s", "messages_per_s", "bytes_per_move", "motion_a_message_most", "moves_seen"):
        plain = statistics.median(r[key] for r in runs[False])
        raw = statistics.median(r[key] for r in runs[True])
        print(f"| {key} | {plain:.2f} | {raw:.2f} | {raw / plain if plain else float('nan'):.2f} |")
    json.dump({"plain": runs[False], "raw": runs[True]}, sys.stderr)


if __name__ == "__main__":
    main()
