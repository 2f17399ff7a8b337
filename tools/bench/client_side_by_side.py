#!/usr/bin/python3
"""The real client side by side with itself: capturing the mouse (-m) with
and without --raw-motion (--raw-motion), or against another build's client
(--against CLIENT), on a private Xvfb, while cv_injector makes relative
moves (each a position and a raw motion) at a rate; in rounds,
alternating. Per run: the client's CPU, its messages a second, the bytes a
move cost on the wire (the receiver's traffic over the moves), and, with
--raw-motion, how many relative-motion records a message held at most.

  client_side_by_side.py --build DIR (--raw-motion | --against CLIENT) [--rate N] [--seconds S] [--rounds N]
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


def run(build, client_path, raw, rate, seconds):
    receiver = ReceiverProcess(program=os.path.join(build, "cv_receiver"), json=True)
    client = subprocess.Popen([client_path, "-a", receiver.url, "-n", "bench", "-m"] +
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
    way = parser.add_mutually_exclusive_group(required=True)
    way.add_argument("--raw-motion", action="store_true", help="this client with and without --raw-motion")
    way.add_argument("--against", metavar="CLIENT", help="another build's cv_client, then this one")
    args = parser.parse_args()
    ours = os.path.join(args.build, "cv_client")
    # (the column's name, the client, --raw-motion)
    sides = ([("-m", ours, False), ("-m --raw-motion", ours, True)] if args.raw_motion
             else [("the other build", args.against, False), ("this build", ours, False)])
    runs = {name: [] for name, _, _ in sides}
    for _ in range(args.rounds):
        for name, client, raw in sides:
            runs[name].append(run(args.build, client, raw, args.rate, args.seconds))
    (first, _, _), (second, _, _) = sides
    print("| figure | %s | %s | ratio |\n|---|---|---|---|" % (first, second))
    for key in ("cpu_ms_per_s", "messages_per_s", "bytes_per_move", "motion_a_message_most", "moves_seen"):
        a = statistics.median(r[key] for r in runs[first])
        b = statistics.median(r[key] for r in runs[second])
        print(f"| {key} | {a:.2f} | {b:.2f} | {b / a if a else float('nan'):.2f} |")
    json.dump(runs, sys.stderr)


if __name__ == "__main__":
    main()
