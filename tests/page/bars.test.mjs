// The key bars' model: lanes, each press a bar as long as it was held, by
// the records' own times.
import assert from "node:assert/strict";
import { test } from "node:test";

import { barSpan, createBars, laneKeys } from "../../src/receiver/overlay/bars.js";

test("the lanes: keys= first, then the layout file's, then Z X C V", () => {
  assert.deepEqual(laneKeys("z, x,Z", ["A"]), ["Z", "X"]);
  assert.deepEqual(laneKeys("", ["A", "S"]), ["A", "S"]);
  assert.deepEqual(laneKeys("", null), ["Z", "X", "C", "V"]);
});

test("presses in one message keep their distances by their own times", () => {
  const bars = createBars(["Z"]);
  bars.hear(1245, 10000);  // the message's newest record, heard at the page's 10 000
  for (const [down, time] of [[true, 1000], [false, 1005], [true, 1025], [false, 1045], [true, 1065], [false, 1245]])
    bars.note("Z", down, time, 10000);
  const lane = bars.lanes.get("Z");
  assert.equal(lane.count, 3);
  assert.deepEqual(lane.bars.map((b) => b.up - b.down), [5, 20, 180]);
  assert.equal(lane.bars[2].up, 10000, "the newest at the page's time");
  assert.equal(bars.note("Q", true, 1, 10000), false, "no lane, no bar");
});

test("a held key repeats no bar, and a bar is drawn at least a sliver", () => {
  const bars = createBars(["Z"]);
  bars.hear(0, 100);
  bars.note("Z", true, 0, 100);
  bars.note("Z", true, 30, 130);  // the system's repeat
  assert.equal(bars.lanes.get("Z").bars.length, 1);
  const held = bars.lanes.get("Z").bars[0];
  assert.deepEqual(barSpan(held, 200, 0.4), { from: 0, length: 40 }, "held: from the head, growing");
  assert.equal(barSpan({ down: 100, up: 101 }, 101, 0.4).length, 2);
});

test("bars gone past the lane's end are let go", () => {
  const bars = createBars(["Z"]);
  bars.hear(0, 0);
  bars.note("Z", true, 0, 0);
  bars.note("Z", false, 10, 10);
  bars.prune(1000, 500);
  assert.equal(bars.lanes.get("Z").bars.length, 0);
  assert.equal(bars.lanes.get("Z").count, 1, "counted still");
});
