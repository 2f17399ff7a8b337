// The input log drawn: an entry a row, its text, its length in frames and
// milliseconds, and the frames since the entry before; the newest on top
// (logdir=up) or at the bottom. Each row is placed in its slot by a
// transform on a layer of its own: a new entry moves the others without
// laying the list out again, and a row's text is written once.
import { element } from "./dom.js";
import { framesOf } from "./log.js";

// A held entry counts up ten times a second, not every frame: a text that
// changes is laid out and painted again, and ten steps a second read as
// live; its length is exact once it is let go.
const LIVE_STEP_MS = 100;

// A row's slot and the next, in the font's unit (--u): its height and the gap.
export const ROW_PITCH_U = 0.64;

/** The transform that puts a row in slot (0 the top). */
export function slotTransform(slot) {
  return `translateY(calc(var(--u) * ${+(slot * ROW_PITCH_U).toFixed(2)}))`;
}

/**
 * Draws the client's log into node, of slots rows, keeping the rows of
 * entries already drawn. \returns when it must be drawn again (a held entry
 * counts up), or null.
 */
export function renderLog(node, log, now, fps, newestFirst, slots) {
  const drawn = new Map([...node.children].map((child) => [+child.dataset.entry, child]));
  let held = false;
  const order = newestFirst ? [...log.entries].reverse() : log.entries;
  const kept = new Set(order.map((entry) => entry.id));
  for (const [id, row] of drawn)
    if (!kept.has(id)) {
      row.remove();
      drawn.delete(id);
    }
  // The newest at the bottom: the rows fill the slots from the last.
  const first = newestFirst ? 0 : Math.max(0, slots - order.length);
  order.forEach((entry, index) => {
    let row = drawn.get(entry.id);
    if (!row) {
      row = element("div", "entry", node);
      row.dataset.entry = entry.id;
      for (const part of ["text", "length", "gap"]) element("span", part, row);
      row.children[0].textContent = entry.text;
    }
    const transform = slotTransform(first + index);
    if (row.style.transform !== transform) row.style.transform = transform;
    const shownNow = entry.up === null ? now - ((now - entry.down) % LIVE_STEP_MS) : now;
    const { length, ms, gap } = framesOf(entry, shownNow, fps);
    const lengthText = `${length}f ${ms}ms`;
    if (row.children[1].textContent !== lengthText) row.children[1].textContent = lengthText;
    const gapText = gap === null ? "" : `+${gap}f`;
    if (row.children[2].textContent !== gapText) row.children[2].textContent = gapText;
    const isHeld = entry.up === null;
    if (row.classList.contains("held") !== isHeld) row.classList.toggle("held", isHeld);
    held = held || isHeld;
  });
  return held ? LIVE_STEP_MS : null;
}
