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

test("a page that comes later goes on with the receiver's last minutes: the graph and the windows", () => {
  // Ten presses in half a second from 1 s on, two clicks at 1.6 s, seen live.
  const live = {};
  for (let i = 0; i < 10; i++) countPress(live, "Z", 1000 + 50 * i);
  countPress(live, null, 1600);
  countPress(live, null, 1650);
  // The same as the receiver keeps them, a step a quarter of a second
  // (steps 4 to 6), in the hello of a page that opens at 1.9 s.
  const later = { totalsAt: 1900, totals: { presses: 10, clicks: 2, max_kps: 10, keys: { Z: 10 },
    history: { step_ms: 250, kps: [5, 10, 10, 10], actions: [5, 5, 2, 0],
      recent_keys_us: [900000, 850000, 800000, 750000, 700000, 650000, 600000, 550000, 500000, 450000],
      recent_clicks_us: [300000, 250000] } } };
  assert.deepEqual(counterFigures(later, 1900), counterFigures(live, 1900));
  assert.deepEqual(counterFigures(later, 2700), counterFigures(live, 2700), "the windows empty as they would");
  assert.deepEqual(graphPoints(later, 2900, 3), graphPoints(live, 2900, 3));
  assert.equal(counterFigures(later, 62000).apm, 0, "a minute on");
  // What is not a history of numbers is not taken.
  const broken = { totalsAt: 1900, totals: { presses: 1, history: { step_ms: 250, kps: [1], actions: ["x"],
    recent_keys_us: [], recent_clicks_us: [] } } };
  assert.equal(graphPoints(broken, 1900, 3).most, 0);
});
