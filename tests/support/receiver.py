"""cv_receiver as the suites and the benchmarks start it: one launcher.

ReceiverProcess(options..., host=, port=, scheme=, json=, stdout=, ...)
starts one on a free port (or the one given) of host, ws:// or wss://,
with any further options (more -l, --overlay-dir, --new-token ...), its
token and certificate kept in a state directory of its own unless one is
given; it returns once the receiver listens and, beyond loopback, has
shown its token. Its standard error is read into .err (processes.Lines);
its standard output into .out, or to a file, nowhere, or left to the
caller (stdout="pipe"); binary=True keeps both as bytes. check=False
returns instead of raising when it does not come up (.up is False, and
it has ended with its code). stop() ends it as Ctrl+C would, kills one that
does not stop, and removes the state directory it made."""
import json as json_module
import os
import re
import shutil
import socket
import subprocess
import tempfile

from processes import Lines, eventually, free_port, stop

RECEIVER = os.environ.get("CV_RECEIVER", "")


def raw_request(port, text, host="127.0.0.1"):
    """Sends a request as it is, on a connection of its own: (the status code, the whole answer); an
    upgrade's answer is read to the end of its head."""
    with socket.create_connection((host, port), timeout=10) as connection:
        connection.sendall(text.encode())
        answer = b""
        while data := connection.recv(65536):
            answer += data
            if b"\r\n\r\n" in answer and b" 101 " in answer.split(b"\r\n", 1)[0]:
                break
    status = int(answer.split(b" ", 2)[1]) if answer.startswith(b"HTTP/") else 0
    return status, answer


def http_get(port, target, host_header="127.0.0.1", extra=""):
    """(status, body) of a GET, read to the end."""
    status, answer = raw_request(port, "GET %s HTTP/1.1\r\nHost: %s\r\n%sConnection: close\r\n\r\n"
                                 % (target, host_header, extra))
    return status, answer.partition(b"\r\n\r\n")[2]


def url_host(host):
    return "[%s]" % host if ":" in host else host


class ReceiverProcess:
    def __init__(self, *options, program=None, host="127.0.0.1", port=None, scheme="ws", json=False,
                 stdout="lines", state=None, token_file=None, limit_files=None, env=None, prefix=(),
                 binary=False, check=True, timeout=30):
        self.port = free_port() if port is None else port
        self.listen = "%s://%s:%d/" % (scheme, url_host(host), self.port)
        self.own_state = state is None
        self.state = state or tempfile.mkdtemp(prefix="cv_receiver_")
        # Its token in the state directory's own file, unless given one, or
        # (token_file=False) the default place under XDG_STATE_HOME.
        if token_file is False:
            self.token_file = os.path.join(self.state, "cv_client", "receiver-token")
        else:
            self.token_file = token_file or os.path.join(self.state, "token")
        command = list(prefix)
        if limit_files:
            command += ["prlimit", "--nofile=%d" % limit_files, "--"]
        command += [program or RECEIVER, "-l", self.listen]
        command += [] if token_file is False else ["--token-file", self.token_file]
        command += (["--json"] if json else []) + list(options)
        out = {"lines": subprocess.PIPE, "pipe": subprocess.PIPE, "none": subprocess.DEVNULL}.get(stdout, stdout)
        self.process = subprocess.Popen(command, stdout=out, stderr=subprocess.PIPE, text=not binary,
                                        env=dict(os.environ, XDG_STATE_HOME=self.state, **(env or {})))
        self.out = Lines(self.process.stdout) if stdout == "lines" else None
        self.err = Lines(self.process.stderr)
        beyond = host not in ("127.0.0.1", "::1", "localhost") and not host.startswith("127.")
        up = "other machines need the token" if beyond else "listening"
        self.up = self.err.wait_for(up, timeout)
        if not self.up:
            if check:
                said = self.err.text()
                self.stop()
                raise RuntimeError("cv_receiver did not start: %s" % said)
            self.process.wait(timeout)  # it ends, with its code
            self.err.join()
            return
        said = self.err.text() if not binary else self.err.text().decode(errors="replace")
        found = re.search(r"SSL_CERT_FILE=(\S+)", said)
        self.certificate = found.group(1) if found else None
        self.token = open(self.token_file).read().strip() if beyond and os.path.exists(self.token_file) else ""
        s = "s" if scheme == "wss" else ""
        reach = "127.0.0.1" if host in ("0.0.0.0", "::") else url_host(host)
        self.url = "ws%s://%s:%d/" % (s, reach, self.port)
        self.page = "http%s://%s:%d/" % (s, reach, self.port)

    @property
    def pid(self):
        return self.process.pid

    def poll(self):
        return self.process.poll()

    def wait(self, text, timeout=10):
        """Until a line of its standard error holds text."""
        return self.err.wait_for(text, timeout)

    def events(self):
        """The JSON objects it printed (--json), so far."""
        return [json_module.loads(line) for line in list(self.out.lines) if line.startswith("{")]

    def wait_for_events(self, done, timeout=30):
        """Until done(events) holds (True), or the time is up (False)."""
        return bool(eventually(lambda: done(self.events()), timeout))

    def stop(self, timeout=10):
        """Ends it as Ctrl+C would (killed if it does not stop): (its standard output, its standard error)."""
        stop(self.process, timeout, output=False)
        if self.out:
            self.out.join()
            self.process.stdout.close()
        self.err.join()
        self.process.stderr.close()
        if self.own_state:
            shutil.rmtree(self.state, True)
        return (self.out.text() if self.out else ""), self.err.text()

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.stop()
