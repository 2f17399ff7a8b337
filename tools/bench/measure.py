#!/usr/bin/python3
"""End-to-end measurements of cv_client beside a baseline sender.

Everything runs on this machine: the X server of $DISPLAY (scripts/bench
gives it a private Xvfb), cv_injector feeding it XTest input and recording
when, the senders hooked onto that server, and one cv_receiver per sender
recording when each event arrived. Every figure
is taken for cv_client ("ours"), for the baseline sender, and for the floor
sender (floor_sender: each X event written at once as its own frame, the
least any sender can do) in the same run.

  measure.py --build DIR --baseline NODE_MODULES [--runs N] [--quick]
             [--json FILE]

Prints a Markdown table of results (median of the runs, with their range)
and, with --json, writes every run's raw figures.
"""

import argparse
import glob
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))

from processes import Lines, free_port, stop  # noqa: E402
from receiver import ReceiverProcess  # noqa: E402
POSITIONS = 1 << 20  # moves cycle through a 1024 x 1024 square


def log(text):
    print(f"measure: {text}", file=sys.stderr, flush=True)


# --- processes -----------------------------------------------------------------


class Receiver:
    """A cv_receiver --json recording every event with its arrival time."""

    def __init__(self, build, workdir, name, host="127.0.0.1"):
        self.out_path = os.path.join(workdir, f"{name}.events")
        self.out = open(self.out_path, "wb")
        # Beyond loopback it wants its token: kept in the run's own directory.
        try:
            self.receiver = ReceiverProcess(program=os.path.join(build, "cv_receiver"), host=host, json=True,
                                            stdout=self.out, state=workdir,
                                            token_file=os.path.join(workdir, f"{name}.token"))
        except RuntimeError as problem:
            sys.exit(f"measure: error: {problem}")
        self.process = self.receiver.process
        self.err = self.receiver.err
        self.url = self.receiver.url + self.receiver.token

    def traffic(self):
        """(messages, payload bytes, frame bytes) once the sender has gone."""
        self.err.wait_for("disconnected after", 5)
        for line in self.err.lines:
            if "disconnected after" in line:
                words = line.split()
                at = words.index("after")
                return int(words[at + 1]), int(words[at + 3]), int(words[at + 6])
        return 0, 0, 0

    def close(self):
        self.receiver.stop()
        self.out.close()

    def events(self):
        """The received events in order: (kind, x, y, received_us)."""
        events = []
        with open(self.out_path, "rb") as lines:
            for raw in lines:
                record = json.loads(raw)
                kind = record["event"]
                if kind == "text":
                    inner = json.loads(record["text"])
                    kind = {"mousemove": "move", "keydown": "press", "keyup": "release"}.get(inner["event"])
                    events.append((kind, inner.get("x"), inner.get("y"), record["received_us"]))
                else:
                    kind = {"mouse_moved": "move", "key_pressed": "press", "key_released": "release"}.get(kind)
                    events.append((kind, record.get("x"), record.get("y"), record["received_us"]))
        return events


class Sender:
    """cv_client ("ours") or the Node baseline, connected and hooked."""

    def __init__(self, which, build, baseline_modules, url, capture=("-k", "-m"), env=None):
        self.which = which
        if which == "ours":
            command = [os.path.join(build, "cv_client"), "-a", url, "-n", "bench", *capture]
            ready = "uiohook started"
        elif which == "floor":
            command = [os.path.join(build, "tools", "floor_sender"), url]
            ready = "ready"
        else:
            command = ["node", os.path.join(HERE, "baseline_sender.js"), url]
            ready = "ready"
            env = dict(os.environ, NODE_PATH=baseline_modules)
        self.process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.out = Lines(self.process.stdout)
        if not self.out.wait_for(ready):
            stop(self.process, output=False)
            sys.exit(f"measure: error: {which} sender did not get ready: {self.out.lines}")
        time.sleep(0.5)  # let start-up work settle before anything is counted

    def close(self):
        stop(self.process, output=False)


def process_counters(pid):
    """CPU nanoseconds and voluntary / involuntary context switches, summed
    over the threads of a process."""
    cpu_ns = voluntary = involuntary = 0
    for task in glob.glob(f"/proc/{pid}/task/*"):
        try:
            with open(f"{task}/schedstat") as f:
                cpu_ns += int(f.read().split()[0])
            with open(f"{task}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        involuntary += int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return cpu_ns, voluntary, involuntary


def memory_kb(pid):
    figures = {}
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(("VmRSS", "VmHWM")):
                key, value = line.split(":")
                figures[key] = int(value.split()[0])
    return figures["VmRSS"], figures["VmHWM"]


class Window:
    """CPU and wake-ups of some processes over a stretch of wall time."""

    def __init__(self, pids):
        self.pids = pids
        self.start = time.monotonic()
        self.before = {pid: process_counters(pid) for pid in pids}

    def close(self):
        wall = time.monotonic() - self.start
        result = {}
        for pid, (cpu0, vol0, inv0) in self.before.items():
            cpu1, vol1, inv1 = process_counters(pid)
            result[pid] = {"cpu_ms_per_s": (cpu1 - cpu0) / 1e6 / wall,
                           "wakeups_per_s": (vol1 - vol0) / wall,
                           "switches_per_s": (vol1 - vol0 + inv1 - inv0) / wall}
        return result


def inject(build, workdir, pattern, rate, count, on_progress=None, extra=()):
    """Runs cv_injector; returns [(kind, time_us)] in injection order."""
    times = os.path.join(workdir, "injected")
    process = subprocess.Popen([os.path.join(build, "tools", "cv_injector"), "-p", pattern, "-r", str(rate),
                                "-n", str(count), "-t", times, *extra], stderr=subprocess.PIPE)
    while process.poll() is None:
        if on_progress:
            on_progress()
        time.sleep(0.25)
    if process.returncode != 0:
        sys.exit(f"measure: error: cv_injector failed: {process.stderr.read().decode()}")
    kinds = {"m": "move", "p": "press", "r": "release"}
    with open(times) as f:
        return [(kinds[k], int(t)) for _, k, t in (line.split() for line in f)]


# --- matching what arrived against what was injected --------------------------


def match(injected, received):
    """Latencies in ms, and the counts of lost, reordered and unexpected
    events. A move is known by its position, a key event by its place among
    the key events."""
    moves = {}
    keys = []
    for index, (kind, _) in enumerate(injected):
        if kind == "move":
            moves[index % POSITIONS] = index
        else:
            keys.append(index)
    seen = set()
    latencies = []
    reordered = unexpected = 0
    last = -1
    key_ordinal = 0
    for kind, x, y, received_us in received:
        index = None
        if kind == "move" and x is not None:
            index = moves.get(x + 1024 * y)
        elif kind in ("press", "release") and key_ordinal < len(keys):
            index = keys[key_ordinal]
            key_ordinal += 1
            if injected[index][0] != kind:
                index = None
        if index is None or index in seen:
            unexpected += 1
            continue
        seen.add(index)
        if index < last:
            reordered += 1
        last = max(last, index)
        latencies.append((received_us - injected[index][1]) / 1000.0)
    return latencies, len(injected) - len(seen), reordered, unexpected


def message_figures(received):
    """Messages a second and the gaps between consecutive messages, from
    the arrival times (every event of a message has its message's)."""
    arrivals = sorted({received_us for *_, received_us in received})
    gaps = [(b - a) / 1000.0 for a, b in zip(arrivals, arrivals[1:])]
    seconds = (arrivals[-1] - arrivals[0]) / 1e6 if len(arrivals) > 1 else 0
    return {"messages_per_s": (len(arrivals) - 1) / seconds if seconds else float("nan"),
            "min_gap_ms": min(gaps) if gaps else float("nan"),
            "gaps_under_4_5_ms_pct": 100.0 * sum(1 for g in gaps if g < 4.5) / len(gaps) if gaps else float("nan")}


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, int(fraction * len(sorted_values)))]


def latency_figures(latencies):
    values = sorted(latencies)
    return {"median_ms": percentile(values, 0.5), "p90_ms": percentile(values, 0.9),
            "p99_ms": percentile(values, 0.99), "max_ms": values[-1] if values else float("nan")}


# --- scenarios -------------------------------------------------------------------


class Bench:
    def __init__(self, args):
        self.build = args.build
        self.baseline = args.baseline
        self.workdir = tempfile.mkdtemp(prefix="cv_bench.")

    def run_stream(self, senders, pattern, rate, count, sample_memory=False, extra=()):
        """Connects the given senders, injects one stream into all of them,
        and returns per sender the matched figures, traffic and costs."""
        receivers = {which: Receiver(self.build, self.workdir, which) for which in senders}
        connected = {which: Sender(which, self.build, self.baseline, receivers[which].url) for which in senders}
        pids = {which: connected[which].process.pid for which in senders}
        window = Window([*pids.values(), *(r.process.pid for r in receivers.values())])
        samples = {which: [] for which in senders}

        def sample():
            for which, pid in pids.items():
                samples[which].append(memory_kb(pid)[0])

        injected = inject(self.build, self.workdir, pattern, rate, count, sample if sample_memory else None, extra)
        time.sleep(0.5)  # the last batches drain
        costs = window.close()
        results = {}
        for which in senders:
            rss_kb, peak_kb = memory_kb(pids[which])
            connected[which].close()
            messages, payload, frames = receivers[which].traffic()
            receivers[which].close()
            received = receivers[which].events()
            latencies, lost, reordered, unexpected = match(injected, received)
            figures = {"injected": len(injected), "received": len(latencies), "lost": lost,
                       "reordered": reordered, "unexpected": unexpected, "messages": messages,
                       "bytes_per_event": frames / max(1, len(latencies)),
                       "cpu_ms_per_s": costs[pids[which]]["cpu_ms_per_s"],
                       "receiver_cpu_ms_per_s": costs[receivers[which].process.pid]["cpu_ms_per_s"],
                       "rss_kb": rss_kb, "peak_rss_kb": peak_kb, **latency_figures(latencies),
                       **message_figures(received)}
            if sample_memory and samples[which]:
                s = samples[which]
                figures["rss_at_10pct_kb"] = s[len(s) // 10]
                figures["rss_at_50pct_kb"] = s[len(s) // 2]
            results[which] = figures
        return results

    def run_idle(self, which, capture, seconds):
        receiver = Receiver(self.build, self.workdir, which)
        sender = Sender(which, self.build, self.baseline, receiver.url, capture)
        time.sleep(1)
        pid = sender.process.pid
        whole, first = Window([pid]), Window([pid])
        time.sleep(seconds / 2)
        first = first.close()[pid]
        second = Window([pid])
        time.sleep(seconds / 2)
        second = second.close()[pid]
        costs = whole.close()[pid]
        # A cost that grew with idle time would show in the second half.
        costs["cpu_ms_per_s_first_half"] = first["cpu_ms_per_s"]
        costs["cpu_ms_per_s_second_half"] = second["cpu_ms_per_s"]
        sender.close()
        receiver.close()
        return costs


def scenarios(quick):
    scale = 10 if quick else 1
    low_count = 2000 // scale
    return [
        ("latency, mixed keys and moves at 10/s", "latency_10", dict(pattern="mixed", rate=10, count=low_count),
         True),
        ("latency at 10/s on a bare X server (no application listening)", "latency_10_bare",
         dict(pattern="mixed", rate=10, count=low_count // 10, extra=("--bare",)), True),
        ("latency, mixed keys and moves at 1000/s", "latency_1000",
         dict(pattern="mixed", rate=1000, count=10000 // scale), False),
        ("load, mouse moves at 1000/s", "load_1000", dict(pattern="mouse", rate=1000, count=40000 // scale), False),
        ("load, mouse moves at 4000/s", "load_4000", dict(pattern="mouse", rate=4000, count=40000 // scale), False),
        ("load, mouse moves at 8000/s", "load_8000", dict(pattern="mouse", rate=8000, count=40000 // scale), False),
        ("memory, 1 000 000 mouse moves at 20000/s", "memory",
         dict(pattern="mouse", rate=20000, count=1000000 // scale), False),
    ]


def run_all(args):
    bench = Bench(args)
    runs = []
    for run in range(args.runs):
        figures = {}
        for title, key, stream, together in scenarios(args.quick):
            log(f"run {run + 1}/{args.runs}: {title}")
            senders = ("floor", "ours", "baseline")
            if together:
                # At a low rate both senders hook the same stream at once.
                figures[key] = bench.run_stream(senders, **stream)
            else:
                figures[key] = {}
                for which in senders:
                    figures[key].update(bench.run_stream((which,), **stream, sample_memory=key == "memory"))
        idle_seconds = 2 if args.quick else 10
        log(f"run {run + 1}/{args.runs}: idle for {idle_seconds} s")
        figures["idle"] = {
            "ours": bench.run_idle("ours", ("-k", "-m", "-g"), idle_seconds),
            "ours_k_m": bench.run_idle("ours", ("-k", "-m"), idle_seconds),
            "baseline": bench.run_idle("baseline", (), idle_seconds),
        }
        runs.append(figures)
    return runs


# --- report ------------------------------------------------------------------------


def spread(values, digits):
    values = [v for v in values if v == v]  # drop NaN
    if not values:
        return "—"
    mid = statistics.median(values)
    if len(values) == 1 or min(values) == max(values):
        return f"{mid:.{digits}f}"
    return f"{mid:.{digits}f} ({min(values):.{digits}f}–{max(values):.{digits}f})"


def ratio(runs, key, which, field, against="baseline"):
    pairs = [(r[key][which][field], r[key][against][field]) for r in runs]
    values = [a / b for a, b in pairs if b]
    return spread(values, 2) if values else "—"


def report(runs):
    lines = []
    stream_rows = [
        ("median_ms", "latency median, ms", 2), ("p90_ms", "latency p90, ms", 2), ("p99_ms", "latency p99, ms", 2),
        ("max_ms", "latency max, ms", 2), ("injected", "events injected", 0), ("received", "events received", 0),
        ("lost", "lost", 0), ("reordered", "reordered", 0), ("messages", "messages", 0),
        ("messages_per_s", "messages per s", 1), ("min_gap_ms", "shortest gap between messages, ms", 2),
        ("gaps_under_4_5_ms_pct", "gaps under 4.5 ms, %", 1),
        ("bytes_per_event", "bytes on the wire per event", 1), ("cpu_ms_per_s", "sender CPU, ms per s", 2),
        ("receiver_cpu_ms_per_s", "receiver CPU, ms per s", 2), ("rss_at_10pct_kb", "RSS at 10 % of the events, kB", 0),
        ("rss_at_50pct_kb", "RSS at 50 % of the events, kB", 0), ("rss_kb", "RSS at the end, kB", 0),
        ("peak_rss_kb", "peak RSS, kB", 0)]
    for title, key, _, _ in scenarios(False):
        lines.append(f"\n### {title}\n")
        lines.append("| figure | floor | ours | baseline | ours / floor | ours / baseline |")
        lines.append("|---|---|---|---|---|---|")
        for field, label, digits in stream_rows:
            if field not in runs[0][key]["ours"]:
                continue
            if key != "memory" and field.startswith("rss_at"):
                continue
            cells = [spread([r[key][w][field] for r in runs], digits) for w in ("floor", "ours", "baseline")]
            lines.append(f"| {label} | {' | '.join(cells)} | {ratio(runs, key, 'ours', field, 'floor')} | "
                         f"{ratio(runs, key, 'ours', field)} |")
    lines.append("\n### idle, connected, no input\n")
    lines.append("| figure | ours -k -m -g | ours -k -m | baseline | ours -k -m -g / baseline |")
    lines.append("|---|---|---|---|---|")
    for field, label in (("cpu_ms_per_s", "CPU, ms per s"), ("cpu_ms_per_s_first_half", "CPU, first half"),
                         ("cpu_ms_per_s_second_half", "CPU, second half"), ("wakeups_per_s", "wake-ups per s"),
                         ("switches_per_s", "context switches per s")):
        cells = [spread([r["idle"][w][field] for r in runs], 2) for w in ("ours", "ours_k_m", "baseline")]
        lines.append(f"| {label} | {' | '.join(cells)} | {ratio(runs, 'idle', 'ours', field)} |")
    return "\n".join(lines)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", required=True, help="a release build directory")
    parser.add_argument("--baseline", required=True, help="node_modules holding uiohook-napi and ws")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="a tenth of the events and 2 s of idle")
    parser.add_argument("--json", help="file to write every run's figures to")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY"):
        sys.exit("measure: error: no DISPLAY; run it under tests/support/with_xvfb, as scripts/bench does")
    runs = run_all(args)
    if args.json:
        with open(args.json, "w") as f:
            json.dump(runs, f, indent=1)
    print(report(runs))


if __name__ == "__main__":
    main()


def stop_process(process, timeout=10):
    """Ends a sender or client as Ctrl+C would (processes.stop, its pipes read by others)."""
    stop(process, timeout, output=False)
