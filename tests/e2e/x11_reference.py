"""Writes x11_reference.json: the records the X11 hook gives for
input_script.SEQUENCE on an Xvfb with its own layout (us), as cv_receiver --json
prints them, kept as the table the device source is held to. Run once, by
hand, when the sequence changes:

  env CV_CLIENT=... CV_RECEIVER=... CV_INJECTOR= CV_VIRTUAL_PAD= CV_WS_PEER= \\
      /usr/bin/python3 tests/e2e/x11_reference.py"""
import json
import os
import sys
import time

# Run by hand, outside CTest (which sets PYTHONPATH for the suites).
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(HERE, "..", "support")]
from programs import Client, XServer  # noqa: E402
from receiver import ReceiverProcess  # noqa: E402
import input_script  # noqa: E402
from processes import free_port  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "x11_reference.json")


def main():
    xserver = XServer()
    try:
        receiver = ReceiverProcess(json=True)
        client = Client(["-a", receiver.url, "-n", "x11", "-k", "-m", "--capture-source=x11"], env=xserver.env)
        assert client.wait_for("uiohook started"), "".join(client.lines)
        input_script.play_on_x(xserver.env["DISPLAY"])
        time.sleep(0.5)  # run by hand to make the reference: how many events come is what it finds out
        client.process.send_signal(2)
        client.finish()
        receiver.stop()
        events = receiver.events()
    finally:
        xserver.close()
    table = [e for e in map(input_script.comparable, events) if e]
    with open(OUT, "w") as out:
        json.dump(table, out, indent=0)
        out.write("\n")
    print("%d records written to %s" % (len(table), OUT))


if __name__ == "__main__":
    main()
