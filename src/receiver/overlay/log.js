// The input log (show=log): a client's presses as a training mode lists
// them, each with how long it was held in frames at the stream's rate and
// in milliseconds, and the frames since the entry before it. With a
// fighting-game notation the stick's or D-pad's directions are numbers
// (numpad: 1-9, 5 neutral, as seen by a player facing right) or arrows, and
// a motion ending in a button is one entry, written as players write it
// (236P). No DOM.

// Directions as the numpad and as arrows; 5 (neutral) has no arrow.
const ARROWS = { __proto__: null, 1: "\u2199", 2: "\u2193", 3: "\u2198", 4: "\u2190", 5: "", 6: "\u2192",
  7: "\u2196", 8: "\u2191", 9: "\u2197" };
// A motion is the directions entered each within this long of the one
// before, and the button within this long of the last.
const MOTION_GAP_MS = 250;
// A direction held this many frames before the next is a charge ([4]6P),
// which a motion goes on from however long it was held.
const CHARGE_FRAMES = 30;
// How far a stick must go from the middle to be a direction (of 32767).
const STICK_DEADZONE = 16000;

/** The numpad direction of a horizontal and vertical push (-1, 0, 1 each; up is -1 as on screen). */
export function numpadOf(x, y) {
  return 5 + x - 3 * y;
}

/** The direction of a pad: its D-pad when pressed (SDL's 11-14: up, down, left, right), else its left stick. */
export function padDirection(pad) {
  const b = pad.buttons;
  let x = (b.has(14) ? 1 : 0) - (b.has(13) ? 1 : 0), y = (b.has(12) ? 1 : 0) - (b.has(11) ? 1 : 0);
  if (!x && !y) {
    x = pad.axes[0] > STICK_DEADZONE ? 1 : pad.axes[0] < -STICK_DEADZONE ? -1 : 0;
    y = pad.axes[1] > STICK_DEADZONE ? 1 : pad.axes[1] < -STICK_DEADZONE ? -1 : 0;
  }
  return numpadOf(x, y);
}

/**
 * A log of at most length entries. notation: plain (names), numpad or
 * arrows; fps: the stream's frames a second. Times are the records' own
 * (clock.js's exact timeline). Entries: { id, text, down, up (null while
 * held), gap (ms since the entry before began, null for the first) },
 * oldest first. Direction changes less than a frame apart are one change:
 * a stick's two axes moved in one instant, or a diagonal passed through on
 * the way back to neutral, make no row of their own.
 */
export function createLog({ length = 16, notation = "plain", fps = 60 } = {}) {
  const entries = [];
  let serial = 0;
  let direction = 5;
  let motion = [];  // the directions of the motion under way: [{ number, at }]
  const held = new Map();  // what is held -> its entry
  const frameMs = 1000 / fps;
  // The last change of direction, undone when the next comes within a frame.
  let change = null;

  const written = (number) => (notation === "arrows" ? ARROWS[number] : String(number));

  function add(text, now, id) {
    const last = entries[entries.length - 1];
    const entry = { id: ++serial, text, down: now, up: null, gap: last ? now - last.down : null };
    entries.push(entry);
    while (entries.length > length) entries.shift();
    if (id !== undefined) held.set(id, entry);
    return entry;
  }

  // A press of what id names, called label ("P", "A", "Left click").
  function press(id, label, now) {
    change = null;  // a button settles the direction it is pressed with
    if (notation === "plain") return add(label, now, id);
    // The motion that ends here: directions entered in a chain up to now.
    const recent = motion.length && now - motion[motion.length - 1].at <= MOTION_GAP_MS;
    let text;
    if (recent && motion.length > 1) {
      text = motion.map((step) => (step.charged ? `[${written(step.number)}]` : written(step.number))).join("") + label;
      // The motion's own entries become this one.
      const first = motion[0].at;
      for (let i = entries.length - 1; i >= 0; i -= 1)
        if (entries[i].direction && entries[i].down >= first) entries.splice(i, 1);
    } else {
      text = written(direction) + label;
    }
    motion = [];
    return add(text, now, id);
  }

  function release(id, now) {
    const entry = held.get(id);
    if (!entry) return;
    entry.up = now;
    held.delete(id);
  }

  // The stick or D-pad now points at number (numpad).
  function point(number, now) {
    if (change && now - change.at < frameMs) {
      // The change before was part of this one: as if it had not been.
      if (change.entry) {
        const at = entries.indexOf(change.entry);
        if (at >= 0) entries.splice(at, 1);
        held.delete("direction");
      }
      if (change.before) {
        change.before.up = null;
        held.set("direction", change.before);
      }
      direction = change.direction;
      motion = change.motion;
    }
    if (number === direction) {
      change = null;
      return;
    }
    const before = held.get("direction") || null;
    change = { at: now, direction, motion: [...motion], before, entry: null };
    if (before) release("direction", now);
    direction = number;
    if (notation === "plain") {
      if (number !== 5) (change.entry = add(ARROWS[number], now, "direction")).direction = true;
      return;
    }
    if (number === 5) return;  // neutral: a motion goes on through it (22, 66), unwritten
    const last = motion[motion.length - 1];
    if (last && now - last.at >= CHARGE_FRAMES * frameMs && last.number === change.direction)
      motion = [{ ...last, charged: true }];  // held long enough to charge: the motion goes on from it
    else if (last && now - last.at > MOTION_GAP_MS) motion = [];
    motion.push({ number, at: now });
    (change.entry = add(written(number), now, "direction")).direction = true;
  }

  return { entries, press, release, point };
}

/** An entry's length in frames at fps, and the frames since the one before ("" for the first). */
export function framesOf(entry, now, fps) {
  const length = Math.max(1, Math.round((((entry.up ?? now) - entry.down) * fps) / 1000));
  const gap = entry.gap === null ? null : Math.round((entry.gap * fps) / 1000);
  return { length, ms: Math.round((entry.up ?? now) - entry.down), gap };
}
