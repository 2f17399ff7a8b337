// The setup page's replay controls: what they ask of /replay and what they show.
import assert from "node:assert/strict";
import { test } from "node:test";

import { replayQuery, replayTimes } from "../../src/receiver/overlay/replay_controls.js";

test("each control is one query of /replay, with the page's token", () => {
  assert.equal(replayQuery({}), "/replay");
  assert.equal(replayQuery({ action: "pause" }), "/replay?action=pause");
  assert.equal(replayQuery({ speed: 0.5 }, "t0k"), "/replay?speed=0.5&token=t0k");
  assert.equal(replayQuery({ seek: 61500 }), "/replay?seek=61500");
});

test("the time line reads in seconds to the ms, as the receiver gives a length", () => {
  assert.equal(replayTimes(0, 65000), "0.000 s / 65.000 s");
  assert.equal(replayTimes(12345, 600000), "12.345 s / 600.000 s");
  assert.equal(replayTimes(7108.4, 59999.6), "7.108 s / 60.000 s", "to the ms, as the receiver says it");
});
