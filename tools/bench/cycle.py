#!/usr/bin/env python3
"""The client's cycle as the server sees it: reads cv_receiver --json output
(a file, or standard input) and reports the intervals between the batches
that arrived, while input flowed. All events of one batch carry the same
received_us; an interval over 100 ms is a pause in the input, not a cycle.
    cycle.py [batches.json]"""
import json
import sys


def main():
    stream = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    arrivals = sorted({json.loads(line)["received_us"] for line in stream if line.startswith("{")})
    gaps = sorted((b - a) / 1000 for a, b in zip(arrivals, arrivals[1:]) if b - a < 100000)
    if not gaps:
        print("cycle: no batches while input flowed")
        return 1
    pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
    print("cycle: %d batches, intervals median %.2f ms, 90th %.2f ms, 99th %.2f ms"
          % (len(gaps) + 1, pick(0.5), pick(0.9), pick(0.99)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
