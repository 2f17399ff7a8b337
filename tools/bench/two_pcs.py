"""Two PCs over a delayed, jittery link: how often the client connects within
its handshake window, and the latency from injection to the receiver.

The streaming PC is this network namespace (scripts/bench runs this in a
private one), the gaming PC a namespace made here. Between them: the gaming
PC's veth, a bridge with tap A, vde_switch on tap A, wirefilter delaying both
directions into tap B, which holds the streaming PC's address (this kernel
has no netem). Without a delay, a plain veth pair. The client runs in the
gaming PC's namespace (its X display through the display's socket file), the
receiver and the injector here.

  two_pcs.py --build DIR [--attempts N] [--count N]
"""
import argparse
import os
import signal
import subprocess
import sys
import tempfile
import time

from measure import Receiver, inject, latency_figures, match, stop_process
from processes import Lines  # noqa: E402  (on the path measure gives)

STREAMING, GAMING = "10.214.0.1", "10.214.0.2"
SETTINGS = [("veth, no delay", None), ("10 ms ± 5", "10+5"), ("40 ms ± 30", "40+30")]


def run(*command, check=True):
    return subprocess.run(list(command), check=check, capture_output=True, text=True)


class Link:
    """The gaming PC and the link to it, delayed by wirefilter when delay is set ("MS+JITTER")."""

    def __init__(self, delay, workdir):
        self.name = "cvb-gaming-%d" % os.getpid()
        self.prefix = ["ip", "netns", "exec", self.name]
        self.workdir = workdir
        self.helpers = []
        run("ip", "netns", "add", self.name)
        run("ip", "link", "add", "cvb_g1", "type", "veth", "peer", "name", "cvb_g0")
        run("ip", "link", "set", "cvb_g0", "netns", self.name)
        run("ip", "-n", self.name, "addr", "add", GAMING + "/24", "dev", "cvb_g0")
        run("ip", "-n", self.name, "link", "set", "cvb_g0", "up")
        run("ip", "-n", self.name, "link", "set", "lo", "up")
        if delay is None:
            run("ip", "addr", "add", STREAMING + "/24", "dev", "cvb_g1")
            run("ip", "link", "set", "cvb_g1", "up")
            return
        for tap in ("cvb_ta", "cvb_tb"):
            run("ip", "tuntap", "add", tap, "mode", "tap")
        run("ip", "link", "add", "cvb_br", "type", "bridge")
        for device in ("cvb_g1", "cvb_ta"):
            run("ip", "link", "set", device, "master", "cvb_br")
        for device in ("cvb_g1", "cvb_ta", "cvb_tb", "cvb_br"):
            run("ip", "link", "set", device, "up")
        run("ip", "addr", "add", STREAMING + "/24", "dev", "cvb_tb")
        switch = os.path.join(workdir, "switch")
        with open(os.path.join(workdir, "vde.log"), "w") as log:
            subprocess.run(["vde_switch", "--daemon", "--hub", "--tap", "cvb_ta", "--sock", switch,
                            "--pidfile", os.path.join(workdir, "vde.pid")], stdin=subprocess.DEVNULL, stdout=log,
                           stderr=log, check=True)
            self.helpers.append(subprocess.Popen(
                ["sh", "-c", "sleep infinity | exec wirefilter -v %s:tap://cvb_tb -d %s" % (switch, delay)],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True))
        # Until the first packet crosses, the link is not up.
        deadline = time.monotonic() + 10
        while run("ip", "netns", "exec", self.name, "ping", "-c", "1", "-W", "1", STREAMING,
                  check=False).returncode != 0:
            if time.monotonic() > deadline:
                sys.exit("two_pcs: error: the delayed link does not pass packets (%s)" % workdir)

    def round_trip_ms(self):
        out = run(*self.prefix, "ping", "-c", "10", "-i", "0.2", "-q", STREAMING).stdout
        return float(out.strip().rsplit("=", 1)[1].split("/")[1])

    def close(self):
        for helper in self.helpers:
            os.killpg(helper.pid, signal.SIGTERM)
            helper.wait(5)
        pidfile = os.path.join(self.workdir, "vde.pid")
        if os.path.exists(pidfile):
            with open(pidfile) as f:
                os.kill(int(f.read()), signal.SIGTERM)
        for device in ("cvb_g1", "cvb_br", "cvb_ta", "cvb_tb"):
            run("ip", "link", "delete", device, check=False)
        run("ip", "netns", "delete", self.name, check=False)


def attempts(build, link, url, count, env):
    """How many of count runs of the client connected within its window."""
    connected = 0
    for _ in range(count):
        client = subprocess.Popen(link.prefix + [os.path.join(build, "cv_client"), "-a", url, "-n", "probe", "-g"],
                                  stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        out = Lines(client.stdout)
        while client.poll() is None and not out.has("Initializing SDL"):
            time.sleep(0.005)
        if client.poll() is None:
            connected += 1
        stop_process(client)
    return connected


def latency(build, link, receiver, display_env, workdir, count):
    client = subprocess.Popen(link.prefix + [os.path.join(build, "cv_client"), "-a", receiver.url, "-n", "bench",
                                             "-k", "-m"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              env=display_env)
    out = Lines(client.stdout)
    if not out.wait_for("uiohook started", 10):
        stop_process(client)
        return None
    injected = inject(build, workdir, "mixed", 20, count)
    time.sleep(1)  # the last batches on their way over the delayed link
    stop_process(client)
    latencies, lost, _, _ = match(injected, receiver.events())
    return dict(latency_figures(latencies), lost=lost)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--attempts", type=int, default=50)
    parser.add_argument("--count", type=int, default=400, help="events injected at 20/s for the latency")
    args = parser.parse_args()
    if os.geteuid() != 0:
        sys.exit("two_pcs: error: making network namespaces needs root")
    env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
    env["SDL_VIDEO_DRIVER"] = "offscreen"
    rows = []
    for name, delay in SETTINGS:
        workdir = tempfile.mkdtemp(prefix="cv_two_pcs.")
        link = Link(delay, workdir)
        receiver = Receiver(args.build, workdir, "two_pcs", host=STREAMING)
        try:
            rtt = link.round_trip_ms()
            ok = attempts(args.build, link, receiver.url, args.attempts, env)
            figures = latency(args.build, link, receiver, dict(os.environ), workdir, args.count)
        finally:
            receiver.close()
            link.close()
        rows.append((name, rtt, ok, figures))
        print("%s: round trip %.1f ms, connected %d of %d, latency %s" % (name, rtt, ok, args.attempts, figures),
              flush=True)
    print("\n| Link | Round trip, ms | Connected within the window | Latency median / p90 / p99 / max, ms | Lost |")
    print("|---|---|---|---|---|")
    for name, rtt, ok, figures in rows:
        if figures:
            latency_text = "%.2f / %.2f / %.2f / %.2f" % (figures["median_ms"], figures["p90_ms"], figures["p99_ms"],
                                                          figures["max_ms"])
        else:
            latency_text = "(did not connect)"
        print("| %s | %.1f | %d of %d | %s | %s |" % (name, rtt, ok, args.attempts, latency_text,
                                                   figures["lost"] if figures else "-"))


if __name__ == "__main__":
    main()
