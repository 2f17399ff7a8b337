"""The programs as a test build makes them, with short limits (the list in
tests/CMakeLists.txt): for a test of what happens at a limit, which waits a
second or a few where the shipped programs wait a minute."""
import os

CLIENT = os.environ.get("CV_CLIENT_SHORT_LIMITS", "")
RECEIVER = os.environ.get("CV_RECEIVER_SHORT_LIMITS", "")
# name -> milliseconds
LIMITS = {name: int(ms) for name, ms in
          (item.split("=") for item in os.environ.get("CV_SHORT_LIMITS", "").split(",") if item)}


def seconds(name):
    """A limit of the short builds, in whole seconds, as their lines say it."""
    return LIMITS[name] // 1000
