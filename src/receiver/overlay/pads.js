// The gamepads of the overlay page, each drawn as the controller it is
// (pad_kinds.js): its buttons, triggers filling and sticks as dots with a
// short trail.
import { element, place, setClass } from "./dom.js";
import { PADDLES, PAD_LAYOUTS } from "./pad_kinds.js";
import { tapOf } from "./state.js";

// A stick's trail: this many earlier places, drawn while younger than STICK_TRAIL_MS.
const STICK_TRAIL = 4;
const STICK_TRAIL_MS = 250;

// Where a stick's dot goes for axis values x, y (-32768 to 32767), at the
// page's unit now: in pixels, which the browser moves without resolving a
// length (a new unit draws the page again).
function stickTransform(x, y, unit, reach = 0.42) {
  return `translate(${(x / 32768 * reach * unit).toFixed(1)}px, ${(y / 32768 * reach * unit).toFixed(1)}px)`;
}

/**
 * Brings a stick's dot and trail to the axes' values at now, at the page's
 * unit (pixels a key). \returns when the trail must be drawn again to fade
 * (ms from now), or null.
 */
function drawStick(stick, x, y, now, unit) {
  const last = stick.past[stick.past.length - 1];
  if (!last || last.x !== x || last.y !== y) {
    stick.past.push({ x, y, at: now });
    if (stick.past.length > STICK_TRAIL + 1) stick.past.shift();
  }
  const transform = stickTransform(x, y, unit, stick.reach);
  if (stick.dot.style.transform !== transform) stick.dot.style.transform = transform;
  let again = null;
  for (const [i, dot] of stick.trail.entries()) {
    // The trail's dots, newest first, each a place the dot has left.
    const place = stick.past[stick.past.length - 2 - i];
    const age = place ? now - stick.past[stick.past.length - 1 - i].at : Infinity;
    const opacity = age < STICK_TRAIL_MS ? (0.45 * (1 - age / STICK_TRAIL_MS) * (1 - i / STICK_TRAIL)).toFixed(2) : "0";
    if (dot.style.opacity !== opacity) dot.style.opacity = opacity;
    if (opacity !== "0") {
      const at = stickTransform(place.x, place.y, unit);
      if (dot.style.transform !== at) dot.style.transform = at;
      again = 40;
    }
  }
  return again;
}

const KIND_NAMES = { __proto__: null, xbox: "Xbox", playstation: "PlayStation", ps5: "PS5", switch: "Switch",
  joycon: "Joy-Con", gamecube: "GameCube", generic: "Pad" };

/** A pad's titles, the whole first: "P1 · Xbox Series X Controller", "P1 · Xbox", "P1". */
export function padTitles(pad, player) {
  const name = pad.descriptor.replace(/ - [^-]*$/, "");
  const kind = KIND_NAMES[pad.kind] || "Pad";
  return [...new Set([name ? `P${player} \u00b7 ${name}` : `P${player}`, `P${player} \u00b7 ${kind}`, `P${player}`])];
}

/**
 * The longest of a pad's titles that fits its plate at unit pixels a key: the
 * plate is 76 % of the pad's 7 keys, less its padding; its text a fifth of a
 * key, 12 px at least, a character about 0.55 of that (the shortest when none does).
 */
export function padTitle(titles, unit) {
  const font = Math.max(12, unit * 0.24), room = 7 * unit * 0.76 - 8;
  return titles.find((text) => [...text].length * 0.55 * font <= room) || titles[titles.length - 1];
}

// A pad's elements (player: its number among the client's pads), placed in units: { node, buttons (by SDL number),
// triggers ({ pull(value) }), sticks ({ring, dot}, by stick) }.
export function buildPad(parent, pad, player) {
  const layout = PAD_LAYOUTS[pad.kind];
  const node = element("div", "pad " + (pad.kind === "ps5" ? "playstation ps5" : pad.kind) + (layout.half ? " half" : ""),
    parent);
  // Its player number (the client's pads in the order they came) and name,
  // shorter where the whole would not fit (padTitle), the whole in its title.
  const title = element("div", "title", node);
  title.title = pad.descriptor;
  title.names = padTitles(pad, player);
  const b = (cls, label, x, y) => { const n = element("div", "b " + cls, node, label); place(n, x, y); return n; };
  // A stick's dot, and behind it a short trail of where it was.
  const stick = (x, y) => {
    const ring = element("div", "stick", node);
    place(ring, x, y);
    const trail = Array.from({ length: STICK_TRAIL }, () => element("div", "dot trail", ring));
    return { ring, trail, dot: element("div", "dot", ring), past: [] };
  };
  const buttons = Object.create(null);
  if (layout.half) {
    // One Joy-Con held sideways: its stick, four buttons, SL and SR on the rail.
    Object.assign(buttons, {
      0: b("face south", layout.face[0], 2.25, 2.3), 1: b("face east", layout.face[1], 2.85, 1.7),
      2: b("face west", layout.face[2], 1.65, 1.7), 3: b("face north", layout.face[3], 2.25, 1.1),
      9: b("shoulder", layout.shoulders[0], 0.3, 0), 10: b("shoulder", layout.shoulders[1], 2.0, 0),
    });
    if (layout.small[1]) buttons[5] = b("small", layout.small[1], 0.4, 3.05);
    buttons[6] = b("small", layout.small[2], 2.35, 3.05);
    if (layout.misc) buttons[15] = b("misc", layout.misc, 1.4, 3.0);
    for (const n of [9, 10]) buttons[n].style.top = "calc(var(--u) * -0.2)";
    for (const [n, button] of Object.entries(buttons)) button.dataset.button = n;
    return { node, buttons, triggers: [], sticks: [stick(0.3, 1.1)] };
  }
  // Xbox-like and Nintendo pads have the left stick above the d-pad; the
  // others, the d-pad above and both sticks below.
  const stickFirst = pad.kind === "xbox" || pad.kind === "switch" || pad.kind === "gamecube";
  const dx = stickFirst ? 1.35 : 0.95, dy = stickFirst ? 2.0 : 0.85;
  Object.assign(buttons, {
    0: b("face south", layout.face[0], 5.2, 2.1), 1: b("face east", layout.face[1], 5.9, 1.4),
    2: b("face west", layout.face[2], 4.5, 1.4), 3: b("face north", layout.face[3], 5.2, 0.7),
    11: b("dpad", "", dx, dy), 12: b("dpad", "", dx, dy + 1), 13: b("dpad", "", dx - 0.5, dy + 0.5),
    14: b("dpad", "", dx + 0.5, dy + 0.5),
  });
  // The small buttons and shoulders the pad has (a GameCube pad has no back,
  // no guide and one shoulder).
  const optional = [[4, "small", layout.small[0], 2.15, 0.9], [5, "small", layout.small[1], 3.08, 1.5],
    [6, "small", layout.small[2], 4.0, 0.9], [9, "shoulder", layout.shoulders[0], 0.7, 0],
    [10, "shoulder", layout.shoulders[1], 5.0, 0], [15, "small misc", layout.misc, 3.08, 2.05]];
  for (const [n, cls, label, x, y] of optional) if (label) buttons[n] = b(cls, label, x, y);
  if (layout.touchpad) buttons[20] = b("touchpad", "", 2.55, 0.15);
  if (pad.paddles) {
    // On the back, seen through the body's lower edge: left two, right two.
    // SDL's 16 and 18 are the right hand's upper and lower paddles (an
    // Elite's P1, P2), 17 and 19 the left hand's (P3, P4).
    buttons[19] = b("paddle", PADDLES[19], 1.9, 3.75); buttons[17] = b("paddle", PADDLES[17], 2.5, 3.75);
    buttons[16] = b("paddle", PADDLES[16], 3.9, 3.75); buttons[18] = b("paddle", PADDLES[18], 4.5, 3.75);
  }
  for (const n of [9, 10]) if (buttons[n]) buttons[n].style.top = "calc(var(--u) * -0.2)";
  for (const [n, button] of Object.entries(buttons)) button.dataset.button = n;
  const trigger = (label, x) => {
    const bar = element("div", "trigger", node);
    place(bar, x, 0);
    bar.style.top = "calc(var(--u) * -0.75)";
    const fill = element("div", "fill", bar);
    element("span", "", bar, label);
    // Pulled to value (0 to 32767): filled as far, lit past half way.
    return { pull(value) {
      const width = Math.max(0, value) / 327.67 + "%";
      if (fill.style.width !== width) fill.style.width = width;
      setClass(bar, "down", value > 16384);
    } };
  };
  return { node, title, buttons, triggers: [trigger(layout.triggers[0], 0.7), trigger(layout.triggers[1], 5.0)],
    sticks: stickFirst ? [stick(0.55, 0.75), stick(3.9, 2.7)] : [stick(1.9, 2.6), stick(3.9, 2.6)] };
}

/**
 * A drawn pad (buildPad's, or a skin's) brought up to the pad at now: its buttons (held,
 * or pressed and not drawn yet: the client's taps by "pad:<key>:<button>"),
 * triggers and sticks. \returns when it must be drawn again (a trail
 * fading, ms from now), or null.
 */
export function updatePad(drawn, pad, client, key, now, unit) {
  if (drawn.title?.names) {
    const text = padTitle(drawn.title.names, unit);
    if (drawn.title.textContent !== text) drawn.title.textContent = text;
  }
  for (const [button, node] of Object.entries(drawn.buttons))
    setClass(node, "down", pad.buttons.has(+button) || tapOf(client, `pad:${key}:${button}`) !== undefined);
  // A skin's pad may show one trigger, or none.
  for (const [i, trigger] of drawn.triggers.entries()) if (trigger) trigger.pull(pad.axes[4 + i]);
  let again = null;
  for (const [i, stick] of drawn.sticks.entries()) {
    if (!stick) continue;
    const ms = drawStick(stick, pad.axes[2 * i], pad.axes[2 * i + 1], now, unit);
    if (ms !== null) again = again === null ? ms : Math.min(again, ms);
    setClass(stick.ring, "down", pad.buttons.has(7 + i));
  }
  return again;
}
