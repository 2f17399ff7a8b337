"""scripts/bootstrap run twice at once on one cache: the second waits for
the first, then finds its work done. The cache is a fresh one that lacks
libuiohook's sources, which a stand-in npm "fetches" from the real cache's
copy (no network), and which counts how often it is asked; what is built
from the other sources is the real cache's."""
import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
BOOTSTRAP = os.path.join(ROOT, "scripts", "bootstrap")
REAL_CACHE = os.environ.get("CV_CLIENT_CACHE") or os.path.join(
    os.environ.get("XDG_CACHE_HOME") or os.path.expanduser("~/.cache"), "cv_client")

FAKE_NPM = """#!/bin/sh
# npm pack <package>: counts the call, waits for the test's go, then gives
# the real cache's copy of the package (the file the lock pins).
echo "$$" >>"{calls}"
while [ ! -e "{go}" ]; do sleep 0.01; done
cp "{source}" .
"""


def uiohook_source():
    sources = os.path.join(REAL_CACHE, "sources")
    for name in os.listdir(sources) if os.path.isdir(sources) else ():
        if name.startswith("uiohook-napi-") and name.endswith(".tgz"):
            return os.path.join(sources, name)
    raise unittest.SkipTest("the real cache has no libuiohook package: run scripts/bootstrap first")


class ConcurrentBootstraps(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="cv-bootstrap-")
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.cache = os.path.join(self.dir, "cache")
        os.mkdir(self.cache)
        # What takes minutes to fetch or build is the real cache's.
        for name in ("mongoose", "sdl3", "sdl3.prefix"):
            if os.path.exists(os.path.join(REAL_CACHE, name)):
                os.symlink(os.path.join(REAL_CACHE, name), os.path.join(self.cache, name))
        bin_dir = os.path.join(self.dir, "bin")
        os.mkdir(bin_dir)
        self.calls = os.path.join(self.dir, "npm-calls")
        self.go = os.path.join(self.dir, "go")
        with open(os.path.join(bin_dir, "npm"), "w") as npm:
            npm.write(FAKE_NPM.format(calls=self.calls, go=self.go, source=uiohook_source()))
        os.chmod(os.path.join(bin_dir, "npm"), 0o755)
        self.env = dict(os.environ, CV_CLIENT_CACHE=self.cache, PATH=bin_dir + ":" + os.environ["PATH"])
        self.env.pop("CV_BOOTSTRAP_LOCKED", None)

    def start(self):
        return subprocess.Popen([BOOTSTRAP], stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                                env=self.env)

    def npm_calls(self):
        try:
            with open(self.calls) as f:
                return len(f.read().split())
        except FileNotFoundError:
            return 0

    def waits_for_the_lock(self, process):
        """Whether process is blocked on the cache's lock: flock, with nothing started under it."""
        try:
            with open("/proc/%d/comm" % process.pid) as f:
                comm = f.read().strip()
            with open("/proc/%d/task/%d/children" % (process.pid, process.pid)) as f:
                children = f.read().split()
        except OSError:
            return False
        return comm == "flock" and not children

    def test_a_second_bootstrap_waits_and_finds_the_work_done(self):
        first = self.start()
        deadline = time.monotonic() + 60
        while self.npm_calls() < 1:  # the first is fetching
            self.assertIsNone(first.poll(), "the first bootstrap ended before it fetched")
            self.assertLess(time.monotonic(), deadline, "the first bootstrap never fetched")
            time.sleep(0.01)
        second = self.start()
        # Either it waits for the first, or (without a lock) it fetches too.
        while not (self.waits_for_the_lock(second) or self.npm_calls() > 1 or second.poll() is not None):
            self.assertLess(time.monotonic(), deadline, "the second bootstrap neither waited nor fetched")
            time.sleep(0.01)
        open(self.go, "w").close()
        out_first, _ = first.communicate(timeout=60)
        out_second, _ = second.communicate(timeout=60)
        self.assertEqual(first.returncode, 0, out_first)
        self.assertEqual(second.returncode, 0, out_second)
        self.assertEqual(self.npm_calls(), 1, "the second bootstrap fetched again:\n" + out_second)
        self.assertIn("bootstrap: libuiohook: from npm package", out_second)
        self.assertTrue(os.path.isfile(os.path.join(self.cache, "deps.cmake")))


    def test_a_download_that_is_not_the_pinned_file_is_not_used(self):
        # The bootstrap beside a lock that pins another checksum for libuiohook.
        scripts = os.path.join(self.dir, "scripts")
        os.mkdir(scripts)
        shutil.copy(BOOTSTRAP, scripts)
        with open(os.path.join(os.path.dirname(BOOTSTRAP), "dependencies.lock")) as f:
            lock = f.read()
        with open(os.path.join(scripts, "dependencies.lock"), "w") as f:
            f.write(re.sub(r"(uiohook-napi-\S+\.tgz\s+)[0-9a-f]{64}", lambda m: m.group(1) + "0" * 64, lock))
        open(self.go, "w").close()
        result = subprocess.run([os.path.join(scripts, "bootstrap")], capture_output=True, text=True, timeout=60,
                                env=self.env)
        self.assertEqual(result.returncode, 1, result.stdout + result.stderr)
        self.assertRegex(result.stderr, r"bootstrap: error: uiohook-napi-\S+\.tgz has SHA-256 [0-9a-f]{64}, not the "
                                        r"0{64} scripts/dependencies.lock pins: not used\n")
        self.assertFalse(any(name.startswith("uiohook-napi") for name in os.listdir(self.cache)))


if __name__ == "__main__":
    unittest.main()
