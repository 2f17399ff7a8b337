#!/usr/bin/python3
"""The two Linux capture sources side by side: the X11 hook (input injected
into the X server of $DISPLAY by cv_injector) and the input devices (a mouse
and a keyboard emulated by umockdev, their events written by this script).
For each: the latency from injection to cv_receiver, events lost, and the
client's CPU and wake-ups while the input flows and while idle.

  device_bench.py --build DIR [--rate N] [--count N] [--idle S]

Runs under umockdev-wrapper (it starts itself so) and needs the tests'
CV_INPUT_NODE_FIXES library (DIR/tests/libcv_input_node_fixes.so)."""
import argparse
import os
import sys
import tempfile
import time

from measure import Receiver, Sender, Window, inject, latency_figures, stop_process

F12 = 88


def device_stream(bed, mouse, keyboard, rate, count):
    """Writes count events at rate a second: moves back and forth on the
    mouse, with every tenth an F12 press or release on the keyboard; returns
    [(kind, written_us)] in order."""
    from emulated_input import EV_KEY, EV_REL, REL_X, REL_Y, write_frame
    mouse_fd, key_fd = bed.bed.get_dev_fd(mouse.node), bed.bed.get_dev_fd(keyboard.node)
    written = []
    start = time.clock_gettime(time.CLOCK_MONOTONIC)
    pressed = False
    for i in range(count):
        due = start + i / rate
        while time.clock_gettime(time.CLOCK_MONOTONIC) < due:
            time.sleep(max(0.0, due - time.clock_gettime(time.CLOCK_MONOTONIC)))
        if i % 10 == 5:
            pressed = not pressed
            events, fd, kind = [(EV_KEY, F12, int(pressed))], key_fd, "press" if pressed else "release"
        else:
            events, fd, kind = [(EV_REL, REL_X, 4 if (i // 50) % 2 == 0 else -4), (EV_REL, REL_Y, 0)], mouse_fd, "move"
        written.append((kind, int(write_frame(fd, events) * 1e6)))
    return written


def in_order(written, received):
    """Latencies (ms) matching the n-th received event of a kind with the
    n-th written one of that kind; and how many of each were lost."""
    by_kind = {}
    for kind, us in written:
        by_kind.setdefault(kind, []).append(us)
    seen = {}
    latencies = []
    for kind, _, _, received_us in received:
        if kind not in by_kind:
            continue
        n = seen.get(kind, 0)
        seen[kind] = n + 1
        if n < len(by_kind[kind]):
            latencies.append((received_us - by_kind[kind][n]) / 1000.0)
    lost = sum(max(0, len(v) - seen.get(k, 0)) for k, v in by_kind.items())
    return latencies, lost


def measure(build, workdir, source, rate, count, idle):
    receiver = Receiver(build, workdir, source)
    bed = None
    env = None
    if source == "devices":
        from emulated_input import Device, Testbed
        bed = Testbed()
        mouse, keyboard = Device(1, "mouse"), Device(2, "keyboard")
        bed.add(mouse)
        bed.add(keyboard)
        env = bed.env({k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")})
    client = Sender("ours", build, None, receiver.url, ("-k", "-m", "--capture-source=" + source), env)
    window = Window([client.process.pid])
    if bed:
        written = device_stream(bed, mouse, keyboard, rate, count)
    else:
        written = inject(build, workdir, "mixed", rate, count)
    time.sleep(0.5)
    busy = window.close()[client.process.pid]
    window = Window([client.process.pid])
    time.sleep(idle)
    quiet = window.close()[client.process.pid]
    stop_process(client.process)
    receiver.close()
    if bed:
        bed.close()
    latencies, lost = in_order(written, receiver.events())
    return dict(latency_figures(latencies), lost=lost, busy=busy, idle=quiet)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--rate", type=int, default=1000)
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--idle", type=float, default=5.0)
    args = parser.parse_args()
    if "libumockdev-preload" not in os.environ.get("LD_PRELOAD", ""):
        os.execvp("umockdev-wrapper", ["umockdev-wrapper", sys.executable] + sys.argv)
    os.environ.setdefault("CV_INPUT_NODE_FIXES", os.path.join(args.build, "tests", "libcv_input_node_fixes.so"))
    rows = []
    with tempfile.TemporaryDirectory() as workdir:
        for source in ("x11", "devices"):
            print("device_bench: %s, %d events at %d/s" % (source, args.count, args.rate), file=sys.stderr)
            rows.append((source, measure(args.build, workdir, source, args.rate, args.count, args.idle)))
    print("| source | median ms | p90 ms | p99 ms | max ms | lost | CPU ms/s busy | wake-ups/s busy | CPU ms/s idle | wake-ups/s idle |")
    print("|---|---|---|---|---|---|---|---|---|---|")
    for source, r in rows:
        print("| %s | %.2f | %.2f | %.2f | %.2f | %d | %.1f | %.0f | %.2f | %.1f |" % (
            source, r["median_ms"], r["p90_ms"], r["p99_ms"], r["max_ms"], r["lost"], r["busy"]["cpu_ms_per_s"],
            r["busy"]["wakeups_per_s"], r["idle"]["cpu_ms_per_s"], r["idle"]["wakeups_per_s"]))


if __name__ == "__main__":
    main()
