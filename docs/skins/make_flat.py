#!/usr/bin/python3
"""Makes the example skin flat/: a face and a pressed sprite per pad family,
a stick's cap, and skin.json placing them (pixels of the images, drawn at
scale 1 as they are: 40 a key). Run it here to make them again."""
import json
import os

W, H = 320, 214
BODY = ("M70,44 H250 C292,44 312,84 316,132 C320,184 300,208 272,204 C250,201 238,176 222,166 H98 "
        "C82,176 70,201 48,204 C20,208 0,184 4,132 C8,84 28,44 70,44 Z")
LIT, LIT_TEXT, FACE, EDGE, KEY, TEXT = "#ffb52e", "#1a1204", "#23262e", "#4a4f5c", "#34383f", "#e8eaf0"

# Each family: face buttons (south, east, west, north) with labels and colours; where the
# d-pad, the sticks and the face cluster sit; the small buttons and shoulders' names.
FAMILIES = {
    "xbox": dict(face=[("A", "#6ccb5f"), ("B", "#f25c54"), ("X", "#4ea8de"), ("Y", "#f4c542")],
                 left=(86, 92), dpad=(122, 146), right=(198, 146), cluster=(244, 96),
                 small=["View", "", "Menu"], shoulders=["LB", "RB"], triggers=["LT", "RT"]),
    "playstation": dict(face=[("\u2715", "#7aa7ff"), ("\u25cb", "#ff8799"), ("\u25a1", "#f78fe0"), ("\u25b3", "#4fd1a5")],
                        left=(118, 148), dpad=(82, 96), right=(202, 148), cluster=(246, 96),
                        small=["Share", "", "Options"], shoulders=["L1", "R1"], triggers=["L2", "R2"]),
    "switch": dict(face=[("B", TEXT), ("A", TEXT), ("Y", TEXT), ("X", TEXT)],
                   left=(86, 92), dpad=(122, 146), right=(198, 146), cluster=(244, 96),
                   small=["\u2212", "", "+"], shoulders=["L", "R"], triggers=["ZL", "ZR"]),
    "gamecube": dict(face=[("A", "#4fd1a5"), ("X", TEXT), ("B", "#ff6b81"), ("Y", TEXT)],
                     left=(86, 92), dpad=(122, 150), right=(198, 150), cluster=(246, 100),
                     small=["", "", "Start"], shoulders=["", "Z"], triggers=["L", "R"], spread=30),
    "generic": dict(face=[("1", TEXT), ("2", TEXT), ("3", TEXT), ("4", TEXT)],
                    left=(118, 148), dpad=(82, 96), right=(202, 148), cluster=(246, 96),
                    small=["-", "", "+"], shoulders=["L1", "R1"], triggers=["L2", "R2"]),
}
FACE_NAMES = ["south", "east", "west", "north"]
FACE_AT = {"south": (0, 1), "east": (1, 0), "west": (-1, 0), "north": (0, -1)}  # times the spread
DPAD_AT = {"dpup": (0, -18), "dpdown": (0, 18), "dpleft": (-18, 0), "dpright": (18, 0)}
SMALL_AT = [("back", 134, 70), ("start", 186, 70)]


def svg(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
            'font-family="DejaVu Sans, Segoe UI, sans-serif" font-weight="bold">\n%s</svg>\n' % (W, H, W, H, body))


def text(x, y, label, size, colour):
    return ('<text x="%g" y="%g" font-size="%g" fill="%s" text-anchor="middle" dominant-baseline="central">%s</text>'
            % (x, y, size, colour, label))


def family(name, f):
    """(rest, pressed, parts): the two images' SVG and the skin's face."""
    rest, lit, buttons = [], [], {}

    def button(key, box, shape, label="", size=13, colour=TEXT):
        x, y, w, h = box
        buttons[key] = {"x": round(x), "y": round(y), "width": round(w), "height": round(h)}
        for layer, fill, ink in ((rest, KEY, colour), (lit, LIT, LIT_TEXT)):
            if shape == "round":
                layer.append('<circle cx="%g" cy="%g" r="%g" fill="%s" stroke="%s" stroke-width="1.5"/>'
                             % (x + w / 2, y + h / 2, w / 2 - 1, fill, EDGE))
            else:
                layer.append('<rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" stroke-width="1.5"/>'
                             % (x + 1, y + 1, w - 2, h - 2, min(w, h) / 3, fill, EDGE))
            if label:
                layer.append(text(x + w / 2, y + h / 2, label, size, ink))

    # Triggers above, shoulders under them.
    triggers = {}
    for side, x, label in (("left", 40, f["triggers"][0]), ("right", 210, f["triggers"][1])):
        box = (x, 2, 70, 16)
        triggers[side] = {"x": box[0], "y": box[1], "width": box[2], "height": box[3], "fill": "right"}
        rest.append('<rect x="%d" y="3" width="68" height="14" rx="5" fill="%s" stroke="%s" stroke-width="1.5"/>'
                    % (x + 1, FACE, EDGE) + text(x + 35, 10, label, 10, TEXT))
        lit.append('<rect x="%d" y="3" width="68" height="14" rx="5" fill="%s"/>' % (x + 1, LIT)
                   + text(x + 35, 10, label, 10, LIT_TEXT))
    for key, x, label in (("leftshoulder", 44, f["shoulders"][0]), ("rightshoulder", 214, f["shoulders"][1])):
        if label:
            button(key, (x, 22, 62, 18), "rect", label, 10)
    rest.insert(0, '<path d="%s" fill="%s" stroke="%s" stroke-width="2"/>' % (BODY, FACE, EDGE))
    cx, cy = f["cluster"]
    for key, (label, colour) in zip(FACE_NAMES, f["face"]):
        dx, dy = (step * f.get("spread", 26) for step in FACE_AT[key])
        size = 34 if name == "gamecube" and key == "south" else 26
        button(key, (cx + dx - size / 2, cy + dy - size / 2, size, size), "round", label, 13, colour)
    dx, dy = f["dpad"]
    for key, (ox, oy) in DPAD_AT.items():
        button(key, (dx + ox - 9, dy + oy - 9, 18, 18), "rect")
    for (key, x, y), label in zip(SMALL_AT, (f["small"][0], f["small"][2])):
        if label:
            button(key, (x - 18, y - 7, 36, 14), "rect", label, 7)
    button("guide", (W // 2 - 11, 104, 22, 22), "round", "\u25cf", 10)
    sticks = {}
    for side, key in (("left", "leftstick"), ("right", "rightstick")):
        x, y = f[side]
        rest.append('<circle cx="%d" cy="%d" r="25" fill="#1b1d23" stroke="%s" stroke-width="1.5"/>' % (x, y, EDGE))
        lit.append('<circle cx="%d" cy="%d" r="25" fill="none" stroke="%s" stroke-width="4"/>' % (x, y, LIT))
        buttons[key] = {"x": x - 27, "y": y - 27, "width": 54, "height": 54}
        sticks[side] = {"x": x - 17, "y": y - 17, "width": 34, "height": 34, "travel": 12, "image": "stick.svg"}
    face = {"image": name + ".svg", "pressed": name + "-pressed.svg", "buttons": buttons, "sticks": sticks,
            "triggers": triggers}
    return svg("\n".join(rest)), svg("\n".join(lit)), face


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "flat")
    skin = {"pads": {}}
    for name, f in FAMILIES.items():
        rest, lit, face = family(name, f)
        for file, content in ((name + ".svg", rest), (name + "-pressed.svg", lit)):
            with open(os.path.join(here, file), "w") as out:
                out.write(content)
        skin["pads"][name] = face
    with open(os.path.join(here, "stick.svg"), "w") as out:
        out.write('<svg xmlns="http://www.w3.org/2000/svg" width="34" height="34" viewBox="0 0 34 34">\n'
                  '<circle cx="17" cy="17" r="16" fill="#5b606c" stroke="#9aa0ad" stroke-width="1.5"/>\n'
                  '<circle cx="17" cy="17" r="10" fill="none" stroke="#2b2e36" stroke-width="2"/>\n</svg>\n')
    with open(os.path.join(here, "skin.json"), "w") as out:
        json.dump(skin, out, indent=1)
        out.write("\n")


if __name__ == "__main__":
    main()
