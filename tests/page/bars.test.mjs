// The key bars' model: lanes, each press a bar as long as it was held, by
// the records' own times.
import assert from "node:assert/strict";
import { test } from "node:test";

import { barLength, createBars, laneKeys } from "../../src/receiver/overlay/bars.js";
import { createClock, newestOf } from "../../src/receiver/overlay/clock.js";

test("the lanes: keys= first, then the layout file's, then Z X C V", () => {
  assert.deepEqual(laneKeys("z, x,Z", ["A"]), ["Z", "X"]);
  assert.deepEqual(laneKeys("", ["A", "S"]), ["A", "S"]);
  assert.deepEqual(laneKeys("", null), ["Z", "X", "C", "V"]);
});

test("presses in one message keep their distances by their own times", () => {
  const bars = createBars(["Z"]);
  const clock = createClock();
  clock.hear(1245, 10000);  // the message's newest record, heard at the page's 10 000
  for (const [down, time] of [[true, 1000], [false, 1005], [true, 1025], [false, 1045], [true, 1065], [false, 1245]])
    bars.note("Z", down, clock.at(time, 10000));
  const lane = bars.lanes.get("Z");
  assert.equal(lane.count, 3);
  assert.deepEqual(lane.bars.map((b) => b.up - b.down), [5, 20, 180]);
  assert.equal(lane.bars[2].up, 10000, "the newest at the page's time");
  assert.equal(bars.note("Q", true, 10000), false, "no lane, no bar");
});

test("a held key repeats no bar, and a bar is drawn at least a sliver", () => {
  const bars = createBars(["Z"]);
  bars.note("Z", true, 100);
  bars.note("Z", true, 130);  // the system's repeat
  assert.equal(bars.lanes.get("Z").bars.length, 1);
  const held = bars.lanes.get("Z").bars[0];
  assert.equal(barLength(held, 200, 0.4), 40, "held: growing");
  assert.equal(barLength({ down: 100, up: 101 }, 101, 0.4), 2);
});

test("bars gone past the lane's end are let go", () => {
  const bars = createBars(["Z"]);
  bars.note("Z", true, 0);
  bars.note("Z", false, 10);
  bars.prune(1000, 500);
  assert.equal(bars.lanes.get("Z").bars.length, 0);
  assert.equal(bars.lanes.get("Z").count, 1, "counted still");
});

test("the clock: a message's newest record first, and learnt anew when the client's clock goes back", () => {
  const clock = createClock();
  assert.equal(clock.at(5, 100), 100, "nothing heard: now");
  clock.hear(1000, 5000);
  clock.hear(1100, 5090);  // a quicker message: the smaller lag holds
  assert.equal(clock.at(1200, 5300), 5190);
  assert.equal(clock.at(9999, 5300), 5300, "never after it came");
  clock.hear(1150, 5300);  // a late message: its records where they happened
  assert.equal(clock.at(1150, 5300), 5140);
  clock.hear(40, 6000);  // a second late: still the smaller lag's
  assert.equal(clock.at(40, 6000), 4030);
  clock.hear(40, 9000);  // five seconds late: the client's clock went back
  assert.equal(clock.at(30, 9000), 8990);
  assert.deepEqual([...newestOf([{ event: "key_pressed", client: "a", time: 3 }, { event: "key_released", client: "a",
    time: 9 }, { event: "gamepad_axis", client: "a", time: 99 }, { event: "mouse_pressed", client: "b", time: 1 }])],
  [["a", 9], ["b", 1]]);
});
