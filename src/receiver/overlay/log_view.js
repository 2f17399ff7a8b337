// The input log drawn: an entry a row, its text, its length in frames and
// milliseconds, and the frames since the entry before; the newest on top
// (logdir=up) or at the bottom.
import { element } from "./dom.js";
import { framesOf } from "./log.js";

// A held entry counts up ten times a second, not every frame: a text that
// changes is laid out and painted again, and ten steps a second read as
// live; its length is exact once it is let go.
const LIVE_STEP_MS = 100;

/**
 * Draws the client's log into node, keeping the rows of entries already
 * drawn. \returns when it must be drawn again (a held entry counts up), or null.
 */
export function renderLog(node, log, now, fps, newestFirst) {
  const drawn = new Map([...node.children].map((child) => [+child.dataset.entry, child]));
  let held = false;
  const order = newestFirst ? [...log.entries].reverse() : log.entries;
  // The rows gone first, so that those kept sit where they belong already
  // and only a new one is put in: moving a row, even to where it is,
  // makes the browser lay the whole list out again.
  const kept = new Set(order.map((entry) => entry.id));
  for (const [id, row] of drawn)
    if (!kept.has(id)) {
      row.remove();
      drawn.delete(id);
    }
  let at = node.firstChild;
  for (const entry of order) {
    let row = drawn.get(entry.id);
    if (!row) {
      row = element("div", "entry");
      row.dataset.entry = entry.id;
      for (const part of ["text", "length", "gap"]) element("span", part, row);
      row.children[0].textContent = entry.text;
    }
    if (row === at) at = at.nextSibling;
    else node.insertBefore(row, at);  // a new row, or one out of its place
    const shownNow = entry.up === null ? now - ((now - entry.down) % LIVE_STEP_MS) : now;
    const { length, ms, gap } = framesOf(entry, shownNow, fps);
    const lengthText = `${length}f ${ms}ms`;
    if (row.children[1].textContent !== lengthText) row.children[1].textContent = lengthText;
    const gapText = gap === null ? "" : `+${gap}f`;
    if (row.children[2].textContent !== gapText) row.children[2].textContent = gapText;
    const isHeld = entry.up === null;
    if (row.classList.contains("held") !== isHeld) row.classList.toggle("held", isHeld);
    held = held || isHeld;
  }
  return held ? LIVE_STEP_MS : null;
}
