// The keyboard part: a cap per key of the board, lit while held, the lock
// keys' lights.
import { element, place, setClass } from "./dom.js";
import { holds, tapOf } from "./state.js";

const LOCK_LEDS = { __proto__: null, NUM_LOCK: 1 << 13, CAPS_LOCK: 1 << 14, SCROLL_LOCK: 1 << 15 };
// Keys drawn on another's cap: AltGr is the right Alt.
const ALSO_ON = { __proto__: null, ALT_R: ["ALT_GR"] };

/**
 * Draws the board's keys ([name, label, x, y, width, height, shape]) in
 * parent, each labelled by the layout's legend, else the board's own label
 * for it (a JIS Backspace is "BS"), else its usual one. \returns the caps by name.
 */
export function buildKeyboard(parent, boardKeys, legends) {
  const board = element("div", "keyboard", parent);
  board.style.width = `calc(var(--u) * ${Math.max(...boardKeys.map((k) => k[2] + k[4]))})`;
  board.style.height = `calc(var(--u) * ${Math.max(...boardKeys.map((k) => k[3] + k[5]))})`;
  const keys = new Map();
  for (const [name, own, x, y, width, height, shape] of boardKeys) {
    // One label size per key width: a word on a key narrower than 2 units
    // is set small, every such key alike; one character keeps the full size.
    const label = legends.legendOf(name) || own || legends.capLabel(name);
    const key = element("div", [...label].length > 1 && width < 2 ? "key small" : "key", board, label);
    if (shape) key.classList.add(shape);
    key.dataset.key = name;
    key.units = width;  // its width in keys, for what is drawn on it
    place(key, x, y, width, height);
    if (LOCK_LEDS[name]) key.led = element("span", "led", key);
    keys.set(name, key);
  }
  return keys;
}

/**
 * The caps brought up to what the client holds, and to the presses not yet
 * drawn (a tap shorter than a frame lights its cap for one; two inside one
 * frame mark it "again").
 */
export function updateKeyboard(keys, client) {
  for (const [name, key] of keys) {
    let down = false, presses = 0;
    for (const each of ALSO_ON[name] ? [name, ...ALSO_ON[name]] : [name]) {
      const tap = tapOf(client, "key:" + each);
      down = down || holds(client, "keys", each) || tap !== undefined;
      if (tap) presses += tap.count;
    }
    setClass(key, "down", down);
    setClass(key, "again", presses > 1);
    if (key.led) setClass(key.led, "on", (client.mask & LOCK_LEDS[name]) !== 0);
  }
}
