"""One scripted sequence of keyboard and mouse actions, played on an X server
through XTest or on emulated input devices as evdev frames, so that the two
capture sources can be held to the same records.

An action is (gap_ms, kind, *arguments), the gap being the time since the
previous action: ("key", evdev_code, down), ("button", evdev_button, down),
("wheel", direction) and ("move", dx, dy). Gaps are far from the 200 ms
multi-click time on either side, so that both count the same clicks."""
import ctypes
import time

EV_SYN, EV_KEY, EV_REL = 0, 1, 2
REL_X, REL_Y, REL_HWHEEL, REL_WHEEL, REL_WHEEL_HI_RES = 0, 1, 6, 8, 11
KEY = dict(ESC=1, ONE=2, Q=16, E=18, ENTER=28, LEFTCTRL=29, A=30, C=46, B=48, LEFTSHIFT=42, SPACE=57,
           CAPSLOCK=58, F5=63, KP1=79, RIGHTALT=100, UP=103, LEFT=105)
BTN_LEFT, BTN_RIGHT, BTN_MIDDLE, BTN_SIDE, BTN_EXTRA = 0x110, 0x111, 0x112, 0x113, 0x114

# X's buttons for the evdev ones, and for wheel notches.
X_BUTTON = {BTN_LEFT: 1, BTN_MIDDLE: 2, BTN_RIGHT: 3, BTN_SIDE: 8, BTN_EXTRA: 9}
X_WHEEL = {"up": 4, "down": 5, "left": 6, "right": 7}


def tap(code, gap=60, hold=40):
    return [(gap, "key", code, True), (hold, "key", code, False)]


def chord(modifier, code):
    return [(60, "key", modifier, True)] + tap(code) + [(40, "key", modifier, False)]


def click(button, gap=400):
    return [(gap, "button", button, True), (60, "button", button, False)]


SEQUENCE = (
    tap(KEY["A"]) + chord(KEY["LEFTSHIFT"], KEY["A"])
    + chord(KEY["RIGHTALT"], KEY["Q"]) + chord(KEY["RIGHTALT"], KEY["E"])
    + tap(KEY["CAPSLOCK"]) + tap(KEY["B"]) + tap(KEY["CAPSLOCK"])
    + chord(KEY["LEFTCTRL"], KEY["C"])
    + tap(KEY["F5"]) + tap(KEY["UP"]) + tap(KEY["LEFT"]) + tap(KEY["KP1"]) + tap(KEY["SPACE"])
    + tap(KEY["ENTER"]) + tap(KEY["ONE"])
    + click(BTN_LEFT) + click(BTN_LEFT, gap=60)  # a double click
    + click(BTN_RIGHT) + click(BTN_MIDDLE) + click(BTN_SIDE) + click(BTN_EXTRA)
    + [(400, "move", 30, 0), (400, "button", BTN_LEFT, True)]
    + [(20, "move", 10, 5) for _ in range(5)]
    + [(20, "button", BTN_LEFT, False)]  # a drag
    + [(300, "wheel", "down"), (60, "wheel", "down"), (60, "wheel", "up"), (60, "wheel", "right"),
       (60, "wheel", "left")]
)



def comparable(event):
    """What two sources must agree on for the same action: all but the time,
    the position (the devices' pointer is the client's own) and moves (their
    number depends on acceleration)."""
    if event["event"] in ("mouse_moved", "mouse_dragged"):
        return None
    return {k: v for k, v in event.items() if k not in ("time", "x", "y", "received_us", "client")}


def play_on_x(display_name):
    """Plays SEQUENCE on the X server display_name through XTest, in real time."""
    x11 = ctypes.CDLL("libX11.so.6")
    xtest = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    display = ctypes.c_void_p(x11.XOpenDisplay(display_name.encode()))
    for gap, kind, *args in SEQUENCE:
        time.sleep(gap / 1000)
        if kind == "key":
            xtest.XTestFakeKeyEvent(display, args[0] + 8, int(args[1]), 0)
        elif kind == "button":
            xtest.XTestFakeButtonEvent(display, X_BUTTON[args[0]], int(args[1]), 0)
        elif kind == "wheel":
            xtest.XTestFakeButtonEvent(display, X_WHEEL[args[0]], 1, 0)
            xtest.XTestFakeButtonEvent(display, X_WHEEL[args[0]], 0, 0)
        elif kind == "move":
            xtest.XTestFakeRelativeMotionEvent(display, args[0], args[1], 0)
        x11.XFlush(display)
    x11.XCloseDisplay(display)


def as_frames(actions=SEQUENCE, hi_res_wheel=False):
    """The actions as evdev frames, (gap_s, [(type, code, value), ...]), for
    emulated_input.Testbed.send."""
    items = []
    for gap, kind, *args in actions:
        gap_s = gap / 1000
        if kind in ("key", "button"):
            items.append((gap_s, [(EV_KEY, args[0], int(args[1]))]))
        elif kind == "move":
            items.append((gap_s, [(EV_REL, REL_X, args[0]), (EV_REL, REL_Y, args[1])]))
        elif kind == "wheel":
            axis = REL_WHEEL if args[0] in ("up", "down") else REL_HWHEEL
            sign = 1 if args[0] in ("up", "right") else -1
            if hi_res_wheel and axis == REL_WHEEL:
                # A high-resolution wheel: one notch in three steps.
                items += [(gap_s, [(EV_REL, REL_WHEEL_HI_RES, 40 * sign)])] + [(0.008, [(EV_REL, REL_WHEEL_HI_RES, 40 * sign)])] * 2
            else:
                items.append((gap_s, [(EV_REL, axis, sign)]))
    return items
