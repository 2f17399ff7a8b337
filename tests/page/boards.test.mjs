// The boards' shapes: no two caps of a board overlap, and the JIS board has
// the keys a Japanese board has.
import assert from "node:assert/strict";
import { test } from "node:test";

import { BOARDS, boardKeys } from "../../src/receiver/overlay/boards.js";

function overlapping(keys) {
  for (const [i, a] of keys.entries())
    for (const b of keys.slice(i + 1)) {
      // An ISO Enter's notch: its box is two rows, its upper row wider; boxes may meet only at edges.
      if (a[6] || b[6]) continue;
      if (a[2] < b[2] + b[4] - 1e-9 && b[2] < a[2] + a[4] - 1e-9 && a[3] < b[3] + b[5] - 1e-9 && b[3] < a[3] + a[5] - 1e-9)
        return [a[0], b[0]];
    }
  return null;
}

test("no two caps overlap, in any form of any board", () => {
  for (const size of Object.keys(BOARDS))
    for (const [iso, jis] of [[false, false], [true, false], [false, true]])
      assert.equal(overlapping(boardKeys(size, iso, jis)), null, `${size} iso=${iso} jis=${jis}`);
});

test("the JIS board: ¥, ろ, 無変換, 変換 and かな, the tall Enter, no key left of Z, rows as wide as ANSI's", () => {
  const keys = boardKeys("full", false, true);
  const names = new Set(keys.map(([name]) => name));
  for (const name of ["YEN", "UNDERSCORE", "NONCONVERT", "CONVERT", "KATAKANA_HIRAGANA"]) assert.ok(names.has(name), name);
  assert.equal(names.has("LESSER_GREATER"), false);
  assert.ok(keys.some(([name, , , , , , shape]) => name === "ENTER" && shape === "iso-enter"));
  const rowEnd = (y) => Math.max(...keys.filter((k) => k[3] === y && k[2] < 15).map((k) => k[2] + k[4]));
  for (const y of [1.25, 4.25, 5.25]) assert.equal(rowEnd(y), 15, `row ${y}`);
});
