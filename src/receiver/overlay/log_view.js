// The input log drawn: an entry a row, its text, its length in frames and
// milliseconds, and the frames since the entry before; the newest on top
// (logdir=up) or at the bottom.
import { framesOf } from "./log.js";

/**
 * Draws the client's log into node, keeping the rows of entries already
 * drawn. \returns when it must be drawn again (a held entry counts up), or null.
 */
export function renderLog(node, log, now, fps, newestFirst) {
  const drawn = new Map([...node.children].map((child) => [+child.dataset.entry, child]));
  let held = false;
  const order = newestFirst ? [...log.entries].reverse() : log.entries;
  for (const entry of order) {
    let row = drawn.get(entry.id);
    if (!row) {
      row = document.createElement("div");
      row.className = "entry";
      row.dataset.entry = entry.id;
      for (const part of ["text", "length", "gap"]) {
        const cell = document.createElement("span");
        cell.className = part;
        row.append(cell);
      }
      row.children[0].textContent = entry.text;
    }
    node.appendChild(row);  // in order
    drawn.delete(entry.id);
    const { length, ms, gap } = framesOf(entry, now, fps);
    const lengthText = `${length}f ${ms}ms`;
    if (row.children[1].textContent !== lengthText) row.children[1].textContent = lengthText;
    const gapText = gap === null ? "" : `+${gap}f`;
    if (row.children[2].textContent !== gapText) row.children[2].textContent = gapText;
    const isHeld = entry.up === null;
    if (row.classList.contains("held") !== isHeld) row.classList.toggle("held", isHeld);
    held = held || isHeld;
  }
  for (const gone of drawn.values()) gone.remove();
  return held ? 1000 / fps : null;
}
