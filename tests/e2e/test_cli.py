"""What a user sees from the command line: stdout, stderr and exit code,
byte for byte, of the real cv_client binary."""
import unittest

from programs import run_client

HELP = (
    "Usage: basic [options] [[--] args]\n"
    "   or: basic [options]\n"
    "\n"
    "Streams this machine's keyboard, mouse and gamepad input to a cindervane server.\n"
    "\n"
    "    -h, --help                show this help message and exit\n"
    "    -a, --address=<str>       websocket host address (e.g. ws://localhost:16899/)(required)\n"
    "    -n, --name=<str>          name of this client (required)\n"
    "    -k, --keyboard            enable keyboard hook\n"
    "    -m, --mouse               enable mouse hook\n"
    "    -g, --gamepad             enable gamepad hook\n"
    "    -v, --verbose             enable verbose logging\n"
    "    --raw-motion              also send the mouse's own relative motion (raw, unaccelerated), for games that "
    "hold the pointer\n"
    "    --capture-source=<str>    where keyboard and mouse are read (auto|x11|devices; default auto)\n"
    "\n"
    "Example: cv_client -a ws://localhost:16899/ -n desk -k -m -g\n"
)

# A closed port: the configuration is printed, then the connection fails.
CLOSED = "ws://127.0.0.1:1/"


def config(host, name, keyboard="No", mouse="No", gamepad="No"):
    return ("info: cv_client configuration:\n"
            "info:  Host:     %s\n"
            "info:  Name:     %s\n"
            "info:  Keyboard: %s\n"
            "info:  Mouse:    %s\n"
            "info:  Gamepad:  %s\n" % (host, name, keyboard, mouse, gamepad))


class HelpAndErrors(unittest.TestCase):
    def test_help_screen_has_sixteen_lines(self):
        self.assertEqual(len(HELP.splitlines()), 16)

    def test_table(self):
        cases = [
            ([], HELP, "", 1),
            (["-h"], HELP, "", 0),
            (["-a", CLOSED, "-n", "bob", "-h"], HELP, "", 0),
            (["--help=x"], HELP, "", 0),
            (["--no-help"], HELP, "error: unknown option `--no-help`\n", 1),
            (["-x", "-h"], HELP, "error: unknown option `-x`\n", 1),
            (["--keyb", "-a", CLOSED, "-n", "bob"], HELP, "error: unknown option `--keyb`\n", 1),
            (["-kx"], HELP, "error: unknown option `-kx`\n", 1),
            (["-n", "ab", "-a", CLOSED], HELP, "", 1),
            (["-n", "bob", "-a", "ab"], HELP, "", 1),
            (["-n", "bob"], HELP, "", 1),
            (["-a", CLOSED], HELP, "", 1),
            (["-a"], "", "error: option `-a` requires a value\n", 1),
            (["--address"], "", "error: option `--address` requires a value\n", 1),
            (["-a", CLOSED, "-n"], "", "error: option `-n` requires a value\n", 1),
        ]
        for args, out, err, code in cases:
            with self.subTest(args=args):
                result = run_client(args)
                self.assertEqual(result.stdout, out)
                self.assertEqual(result.stderr, err)
                self.assertEqual(result.returncode, code)


class Configuration(unittest.TestCase):
    def test_table(self):
        name70 = "n" * 70
        cases = [
            (["-a", "abc", "-n", "bob"], config("abc", "bob")),
            (["-a", CLOSED, "-n", name70], config(CLOSED, "n" * 64)),
            # a character that would straddle byte 64 is left out whole
            (["-a", CLOSED, "-n", "n" * 63 + "\u00e9"], config(CLOSED, "n" * 63)),
            (["-a", CLOSED, "-n", "n" * 62 + "\U0001f600"], config(CLOSED, "n" * 62)),
            (["-a", CLOSED, "-n", "n" * 62 + "\u00e9x"], config(CLOSED, "n" * 62 + "\u00e9")),
            (["-kmg", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob", "Yes", "Yes", "Yes")),
            (["-k", "--no-keyboard", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob")),
            (["-k", "-k", "--no-keyboard", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob", "Yes")),
            (["--no-mouse", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob")),
            (["-k", "--no-mouse", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob", "Yes")),
            (["-v", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob")),
            (["stray", "-a", CLOSED, "-n", "bob", "more"], config(CLOSED, "bob")),
            (["-a", "first", "-a", CLOSED, "-n", "bob"], config(CLOSED, "bob")),
            (["--address=" + CLOSED, "--name", "bob"], config(CLOSED, "bob")),
            (["-a" + CLOSED, "-nbob", "--", "-k"], config(CLOSED, "bob")),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                result = run_client(args)
                self.assertTrue(result.stdout.startswith(expected), result.stdout)

    def test_address_that_is_not_a_url_is_refused_before_connecting(self):
        result = run_client(["-a", "abc", "-n", "bob"])
        self.assertIn('error: The address "abc" is not a WebSocket URL', result.stdout)
        self.assertTrue(result.stdout.endswith("error: Failed to connect to server\ninfo: network stopped\n"))
        self.assertEqual(result.returncode, 5)


if __name__ == "__main__":
    unittest.main()
