// The setup page's fields: each value the page would change or drop is said
// on its field, and the address is written from what the page takes.
import assert from "node:assert/strict";
import { test } from "node:test";

import { checkFields } from "../../src/receiver/overlay/field_check.js";
import { queryOf } from "../../src/receiver/overlay/params.js";
import { readSide } from "../../src/receiver/overlay/sizes.js";

// [field, typed, what its mark says, what the address then holds of it]
const CASES = [
  ["fps", "1000", /fps=1000 is out of range \(10 to 240\): 240 is used/, "fps=240"],
  ["loglen", "0", /loglen=0 is out of range \(1 to 100\): 1 is used/, "loglen=1"],
  ["speed", "-5", /speed=-5 is out of range \(50 to 3000\): 50 is used/, "speed=50"],
  ["scale", "abc", /scale=abc is not a number: the default is used/, ""],
  ["minhold", "soon", /minhold=soon is neither milliseconds .* 1f is used/, ""],
  ["dirs", "zzz", /dirs=zzz is not wasd, .*: no stick keys are used/, ""],
  ["buttons", "U:LP,NOPE", /buttons=: NOPE is not KEY:NAME.*: left out/, "buttons=U%3ALP"],
  ["bg", "notacolour", /bg=notacolour is no colour the browser knows: the page stays transparent/, ""],
  ["bg", "#zz", /bg=#zz is no colour/, ""],
];

for (const [name, typed, said, kept] of CASES) {
  test(`${name}=${typed} is marked on its field and the address holds ${kept || "none of it"}`, () => {
    const taken = (colour) => !/notacolour/.test(colour);
    const { values, problems } = checkFields([[name, typed]], taken);
    assert.match(problems.get(name) || "", said);
    assert.deepEqual([...problems.keys()], [name], "only its own field is marked");
    assert.equal(queryOf(values), kept);
  });
}

test("values the page takes mark nothing and are written as they are", () => {
  const { values, problems } = checkFields([["fps", "30"], ["dirs", "wasd"], ["buttons", "U:LP"], ["bg", "#123"]]);
  assert.equal(problems.size, 0);
  assert.equal(queryOf(values), "fps=30&dirs=wasd&buttons=U%3ALP&bg=123");
});

test("a browser source's sides are bounded, said when past them", () => {
  assert.deepEqual(readSide("width", "1280"), [1280, ""]);
  assert.deepEqual(readSide("width", "99999"), [7680, "a browser source is 16 to 7680 pixels in width: 7680 is used"]);
  assert.deepEqual(readSide("height", "4"), [16, "a browser source is 16 to 4320 pixels in height: 16 is used"]);
  assert.equal(readSide("height", "")[0], null);
});
