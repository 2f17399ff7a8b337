// The counters' figures and graph: presses at their own times, the most
// keys a second exact, the graph's points and their most.
import assert from "node:assert/strict";
import { test } from "node:test";

import { counterFigures, countPress, graphPoints } from "../../src/receiver/overlay/counters.js";

test("a burst's most keys a second is its rate over the window, and stays", () => {
  const client = {};
  for (let i = 0; i < 30; i++) countPress(client, "Z", 10000 + 40 * i);  // 30 presses 40 ms apart: 25 a second
  countPress(client, null, 11000);
  countPress(client, null, 11100);
  assert.deepEqual(counterFigures(client, 11200), { total: 30, kps: 24, maxKps: 25, cps: 2, apm: 32 });
  assert.deepEqual(counterFigures(client, 20000), { total: 30, kps: 0, maxKps: 25, cps: 0, apm: 32 });
  assert.equal(counterFigures(client, 80000).apm, 0, "a minute on");
});

test("the counts go on from the receiver's totals for the name", () => {
  const client = { totals: { presses: 40, clicks: 3, max_kps: 12, keys: { Z: 40 } } };
  countPress(client, "Z", 0);
  assert.deepEqual(counterFigures(client, 0), { total: 41, kps: 1, maxKps: 12, cps: 0, apm: 1 });
  assert.equal(client.counts.keys.get("Z"), 41);
});

test("the graph: a point each quarter second at the most reached in it, the newest last", () => {
  const client = {};
  for (let i = 0; i < 10; i++) countPress(client, "Z", 1000 + 50 * i);  // 10 in half a second
  const { points, most } = graphPoints(client, 2900, 5);
  assert.equal(points.length, 20, "five seconds of quarter seconds");
  assert.equal(most, 10);
  // The points at 1000, 1250 (the burst), 1500, 1750 (all ten in the window), 2000 ... 2750 (emptying).
  assert.deepEqual(points.slice(-8), [5, 10, 10, 10, 9, 4, 0, 0]);
  assert.equal(points.slice(0, -8).every((kps) => kps === 0), true, "before it: none");
  assert.equal(graphPoints(client, 60000, 5).most, 0, "gone from the graph once older than its span");
});
