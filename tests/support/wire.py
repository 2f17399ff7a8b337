"""The wire format for the tests and benchmarks: the records and the batch as
src/wire/ writes and reads them, and WebSocket frames as the tests' peers
send and take them. Key codes come from src/wire/key_list.h, the list the
programs are built from."""

import os
import re
import struct
import time as _time

_KEY_LIST = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src", "wire", "key_list.h")
with open(_KEY_LIST) as _f:
    KEYS = {name: int(code, 16) for name, code in re.findall(r"CV_KEY\((\w+), (0x[0-9A-Fa-f]+)\)", _f.read())}
KEY_NAMES = {code: name for name, code in KEYS.items()}

# Input record types.
KEY_TYPED, KEY_PRESSED, KEY_RELEASED = 3, 4, 5
MOUSE_CLICKED, MOUSE_PRESSED, MOUSE_RELEASED, MOUSE_MOVED, MOUSE_DRAGGED, MOUSE_WHEEL = 6, 7, 9, 11, 13, 15
# Gamepad record types (SDL3's).
GAMEPAD_AXIS, GAMEPAD_BUTTON_DOWN, GAMEPAD_BUTTON_UP, GAMEPAD_ADDED, GAMEPAD_REMOVED = (
    0x650, 0x651, 0x652, 0x653, 0x654)

NAME_SIZE = 64
TAG_INPUT, TAG_GAMEPAD = 0, 1
INPUT_ENTRY_SIZE, GAMEPAD_ENTRY_SIZE = 25, 129

# time, mask, type, then the data at 14: keycode/button, rawcode/clicks, keychar/x, y.
_INPUT = struct.Struct("<QIHHHhh")


def now_ms():
    """A record's time as a client stamps it: milliseconds of a clock that only goes on."""
    return int(_time.monotonic() * 1000)


def input_entry(kind, code=0, mask=0, x=0, y=0, time=None, second=0):
    """A keyboard or mouse entry: code is the key code or the button; second
    the rawcode or the click count; x, y the pointer's place (keychar and the
    rest of a key record are zero); time the record's own, by default now's."""
    return bytes([TAG_INPUT]) + _INPUT.pack(now_ms() if time is None else time, mask, kind, code, second, x, y) \
        + bytes(2)


def wheel_entry(rotation, direction=3, delta=3, scroll=1, x=0, y=0, mask=0, time=None):
    return (bytes([TAG_INPUT]) + struct.pack("<QIHhhhHBB", now_ms() if time is None else time, mask, MOUSE_WHEEL, x,
                                             y, rotation, delta, scroll, direction))


def pad_entry(kind, which, part=0, value=0, down=0, descriptor=None, time_ns=None):
    """A gamepad entry; a gamepad-added one with its descriptor (bytes); time_ns SDL's time, by default now's."""
    record = bytearray(128)
    struct.pack_into("<I", record, 0, kind)
    struct.pack_into("<Q", record, 8, _time.monotonic_ns() if time_ns is None else time_ns)
    struct.pack_into("<I", record, 16, which)
    record[20], record[21] = part, down
    struct.pack_into("<h", record, 24, value)
    tail = b"" if descriptor is None else bytes([len(descriptor)]) + descriptor
    return bytes([TAG_GAMEPAD]) + bytes(record) + tail


def name_block(name):
    raw = name if isinstance(name, bytes) else name.encode()
    return raw[:NAME_SIZE].ljust(NAME_SIZE, b"\0")


def batch(name, *entries):
    return name_block(name) + b"".join(entries)


def decode_batch(payload):
    """(name, entries) of a well-formed batch: ("input", type, code, x, y,
    time) for keyboard and mouse records (code: the key code or the button;
    x, y a wheel's too) and ("pad", type, id, part, value) for gamepad ones."""
    name = payload[:NAME_SIZE].split(b"\0", 1)[0]
    entries, at = [], NAME_SIZE
    while at < len(payload):
        if payload[at] == TAG_INPUT:
            time_ms, _, kind, code, _, x, y = _INPUT.unpack_from(payload, at + 1)
            if kind == MOUSE_WHEEL:
                x, y = struct.unpack_from("<hh", payload, at + 15)
            entries.append(("input", kind, code, x, y, time_ms))
            at += INPUT_ENTRY_SIZE
        else:
            kind, which, part = struct.unpack_from("<I12xIB", payload, at + 1)
            value = struct.unpack_from("<h", payload, at + 25)[0]
            entries.append(("pad", kind, which, part, value))
            at += GAMEPAD_ENTRY_SIZE
            if kind == GAMEPAD_ADDED:
                at += 1 + payload[at]
    return name, entries


# --- WebSocket frames ------------------------------------------------------------

def masked_frame_header(opcode, length):
    """A final client frame's header with an all-zero mask, so the payload goes as it is."""
    if length < 126:
        size = struct.pack("B", 0x80 | length)
    elif length < 65536:
        size = struct.pack(">BH", 0x80 | 126, length)
    else:
        size = struct.pack(">BQ", 0x80 | 127, length)
    return struct.pack("B", 0x80 | opcode) + size + bytes(4)


def read_frame(buffer, at=0):
    """(end, opcode, payload) of the frame at buffer[at:], masked or not, or
    None while it is incomplete."""
    if len(buffer) - at < 2:
        return None
    opcode, masked, length = buffer[at] & 0x0F, buffer[at + 1] & 0x80, buffer[at + 1] & 0x7F
    head = at + 2
    extended = {126: 2, 127: 8}.get(length, 0)
    if len(buffer) - head < extended:
        return None  # the length itself is still on its way
    if extended:
        length = int.from_bytes(buffer[head:head + extended], "big")
        head += extended
    mask_size = 4 if masked else 0
    if len(buffer) - head < mask_size + length:
        return None
    body = bytes(buffer[head + mask_size:head + mask_size + length])
    if masked:
        mask = bytes(buffer[head:head + 4]) * (length // 4 + 1)
        body = (int.from_bytes(body, "little") ^ int.from_bytes(mask[:length], "little")).to_bytes(length, "little")
    return head + mask_size + length, opcode, body
