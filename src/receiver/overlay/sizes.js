// The browser source's sizes, one table: a size per set of parts, of the
// shape the page fits those parts to (so that nothing of the source is
// wasted), which the setup page offers and follows, and the README and the
// man page list. Also the sizes a browser source takes at all.
import { readParams } from "./params.js";

// [what it shows, its query, width, height]
export const SIZES = [
  ["Everything (keyboard, mouse, a pad, last chords)", "", 1280, 680],
  ["Keyboard and mouse", "show=keyboard,mouse", 1280, 336],
  ["Keyboard", "show=keyboard", 1280, 380],
  ["Keyboard, mouse and last chords", "show=keyboard,mouse,history", 1280, 394],
  ["Game cluster, WASD", "show=keyboard&board=wasd", 400, 350],
  ["A pad alone", "show=gamepad", 400, 320],
  ["The input log", "mode=log", 360, 546],
  ["The key bars", "mode=bars", 300, 484],
  ["Key pop-ups", "mode=popups", 800, 82],
];

/** The least and most a browser source takes, in pixels. */
export const SOURCE_SIDE = { width: [16, 7680], height: [16, 4320] };

// What a size's parts are: its parts shown and its board.
const partsKey = (values) => [...values.show].sort().join(",") + "/" + (values.board === "wasd" ? "wasd" : "");
let rowKeys = null;  // each row's, read once when first asked for

/** The row of SIZES for what values show, or null. */
export function sizeFor(values) {
  rowKeys ??= SIZES.map(([, query]) => partsKey(readParams(query).values));
  const at = rowKeys.indexOf(partsKey(values));
  return at < 0 ? null : SIZES[at];
}

/**
 * A side the setup page was given (side: "width" or "height"), as the
 * source will take it: [pixels, problem or ""].
 */
export function readSide(side, text) {
  const [least, most] = SOURCE_SIDE[side];
  const number = Math.round(Number(text));
  if (String(text).trim() === "" || !Number.isFinite(number)) return [null, `the ${side} is not a number of pixels`];
  const taken = Math.min(most, Math.max(least, number));
  return [taken, taken === number ? "" : `a browser source is ${least} to ${most} pixels in ${side}: ${taken} is used`];
}
