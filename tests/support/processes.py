"""Processes for the tests and benchmarks: free ports, memory, cv_receiver."""

import os
import signal
import socket
import subprocess


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def stop(process, timeout=10):
    """Stops a program as Ctrl+C would and returns what it printed
    (communicate's pair); one that does not stop is killed, never left behind."""
    process.send_signal(signal.SIGINT)
    try:
        return process.communicate(timeout=timeout)
    finally:
        if process.poll() is None:
            process.kill()
            process.communicate()


def rss_kb(pid):
    """The process's resident memory in kB; 0 once it is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def start_receiver(receiver, *options, limit_files=None, printed=True):
    """cv_receiver on a free port of 127.0.0.1, once it listens: (process, port).
    printed=False: what it prints of the events is not kept (a flood's lines
    would fill the pipe and hold the receiver up)."""
    port = free_port()
    command = [receiver, "-l", "ws://127.0.0.1:%d/" % port] + list(options)
    if limit_files:
        command = ["prlimit", "--nofile=%d" % limit_files, "--"] + command
    process = subprocess.Popen(command, stdout=subprocess.PIPE if printed else subprocess.DEVNULL,
                               stderr=subprocess.PIPE)
    assert b"listening" in process.stderr.readline()
    return process, port
