// mouse=motion's trail: the aim's own counts, the newest at the dial's
// centre, older ones behind, as far as they went (the dial's edge cuts it).
import assert from "node:assert/strict";
import { test } from "node:test";

import { aimTrail } from "../../src/receiver/overlay/mouse.js";

// At scale 1 a key is 40 px and the dial 1.2 keys, 48 px, 100 of its units: a count is 100 / 48 units.
const unit = 100 / 48;

test("the trail goes back the way the mouse came, as long as it moved", () => {
  const aim = [{ t: 0, dx: 12, dy: 0 }, { t: 10, dx: 0, dy: -24 }];
  const points = aimTrail(aim, 10, 1, 40).split(" ").map((p) => p.split(",").map(Number));
  assert.deepEqual(points[0], [0, 0], "the newest at the centre");
  assert.deepEqual(points[1].map((v) => Math.round(v * 10) / 10), [0, +(24 * unit).toFixed(1)], "up, so it came from below");
  assert.deepEqual(points[2].map((v) => Math.round(v * 10) / 10), [+(-12 * unit).toFixed(1), +(24 * unit).toFixed(1)]);
});

test("a sensitivity of 4 draws a quarter as far; what is older than the trail's time goes", () => {
  const aim = [{ t: 0, dx: 40, dy: 0 }, { t: 500, dx: 8, dy: 0 }];
  assert.equal(aimTrail(aim, 500, 4, 40), `0,0 ${(-8 / 4 * unit).toFixed(1)},0.0`.replace("-0.0", "0.0"));
  assert.equal(aimTrail(aim, 2000, 1, 40), "", "nothing moved lately");
});

test("a 180-degree flick spans the dial: nothing holds it back", () => {
  const flick = Array.from({ length: 20 }, (_, i) => ({ t: i * 5, dx: 150, dy: 0 }));  // 3000 counts in 0.1 s
  const points = aimTrail(flick, 100, 1, 40).split(" ").map((p) => Number(p.split(",")[0]));
  assert.ok(Math.min(...points) < -100, "past the dial's far edge (its radius is 50)");
});
