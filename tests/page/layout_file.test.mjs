// A layout file as users write them, and as they break them.
import assert from "node:assert/strict";
import { test } from "node:test";

import { readLayoutFile } from "../../src/receiver/overlay/layout_file.js";

test("files that say nothing usable are refused", () => {
  for (const file of [null, 3, "keys", {}, { keys: {} }, { keys: [] }, { keys: [{ x: 0, y: 0 }] },
    { keys: [{ name: "W", x: "1", y: 0 }] }, { keys: [{ name: "W", x: -1, y: 0 }] }])
    assert.equal(readLayoutFile(file), null, JSON.stringify(file));
});

test("keys are kept within reason: sizes clamped to their defaults, legends cut, at most 512", () => {
  const read = readLayoutFile({ keys: [{ name: "W", legend: "x".repeat(100), x: 1, y: 0, width: 50, height: 0.1,
    shape: "round" }, ...Array.from({ length: 1000 }, (_, i) => ({ name: "K" + i, x: i % 100, y: 1 }))] });
  assert.equal(read.keys.length, 512);
  assert.deepEqual(read.keys[0], ["W", "", 1, 0, 1, 1, undefined]);
  assert.equal(read.legends.W.length, 24);
});

test("keys and parts named like every object's members are plain names", () => {
  const read = readLayoutFile(JSON.parse('{"keys": [{"name": "constructor", "legend": "c", "x": 0, "y": 0},' +
    ' {"name": "__proto__", "legend": "p", "x": 1, "y": 0}], "__proto__": {"x": 5}, "history": {"x": 2, "y": 1}}'));
  assert.equal(read.keys.length, 2);
  assert.equal(read.legends.constructor, "c");
  assert.equal(Object.getPrototypeOf(read.legends), null);
  assert.deepEqual(Object.keys(read.panels), ["history"]);
});
