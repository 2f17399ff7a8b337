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

test("the time line reads as minutes and seconds", () => {
  assert.equal(replayTimes(0, 65000), "0:00.000 / 1:05.000");
  assert.equal(replayTimes(12345, 600000), "0:12.345 / 10:00.000");
  assert.equal(replayTimes(7108.4, 59999.6), "0:07.108 / 1:00.000", "to the ms, never 60.000 s of a minute");
});
