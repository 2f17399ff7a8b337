// The input log: lengths in frames, and the fighting-game notations.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createLegends } from "../../src/receiver/overlay/legends.js";
import { createLog, framesOf, numpadOf } from "../../src/receiver/overlay/log.js";
import { createState } from "../../src/receiver/overlay/state.js";

// A pad's D-pad and a key, as the receiver streams them.
function player(notation) {
  const state = createState({ legends: createLegends("us"), log: { length: 16, notation } });
  const send = (event, at) => state.apply({ client: "p1", connection: 1, mask: 0, ...event }, at);
  send({ event: "gamepad_added", id: 1, descriptor: "Arcade Stick - Unknown" }, 0);
  const dpad = (button, down, at) => send({ event: down ? "gamepad_button_down" : "gamepad_button_up", id: 1, button }, at);
  const key = (name, down, at) => send({ event: down ? "key_pressed" : "key_released", key: name }, at);
  return { state, dpad, key, log: () => state.clients.get("p1").log.entries.map((e) => e.text) };
}
const DOWN = 12, RIGHT = 14;

// Quarter-circle forward, then P: down, down-forward, forward, P.
function quarterCircle(p) {
  p.dpad(DOWN, true, 1000);
  p.dpad(RIGHT, true, 1050);
  p.dpad(DOWN, false, 1100);
  p.key("P", true, 1150);
  p.key("P", false, 1200);
  p.dpad(RIGHT, false, 1250);
}

test("a quarter circle and a button is one row: 236P, or with arrows", () => {
  for (const [notation, rows] of [["numpad", ["236P", "5"]], ["arrows", ["\u2193\u2198\u2192P"]]]) {
    const p = player(notation);
    quarterCircle(p);
    assert.deepEqual(p.log().filter((text) => text !== ""), rows.filter((text) => text !== "5"), notation);
  }
  const plain = player("plain");
  quarterCircle(plain);
  assert.deepEqual(plain.log(), ["\u2193", "\u2198", "\u2192", "P"], "names, each its own row");
});

test("a button alone is written with the direction held, 5 when neutral; a slow motion is no motion", () => {
  const p = player("numpad");
  p.key("K", true, 0);
  p.key("K", false, 10);
  p.dpad(RIGHT, true, 100);
  p.key("K", true, 900);  // the stick held forward long before
  assert.deepEqual(p.log(), ["5K", "6", "6K"]);
});

test("lengths in frames at the stream's rate, and the frames between rows", () => {
  const log = createLog({ length: 4 });
  const a = log.press("a", "A", 1000);
  log.release("a", 1100);
  const b = log.press("b", "B", 1250);
  assert.deepEqual(framesOf(a, 2000, 60), { length: 6, ms: 100, gap: null });
  assert.deepEqual(framesOf(a, 2000, 30), { length: 3, ms: 100, gap: null });
  assert.deepEqual(framesOf(b, 1300, 60), { length: 3, ms: 50, gap: 15 }, "held: counting up to now");
  assert.deepEqual(framesOf(b, 1251, 60), { length: 1, ms: 1, gap: 15 }, "a press is at least one frame");
  for (const [i, name] of ["C", "D", "E", "F"].entries()) log.press(name, name, 1300 + i);
  assert.deepEqual(log.entries.map((e) => e.text), ["C", "D", "E", "F"], "loglen rows at most");
});

test("the numpad's directions", () => {
  assert.deepEqual([[-1, 1], [0, 1], [1, 1], [-1, 0], [0, 0], [1, 0], [-1, -1], [0, -1], [1, -1]]
    .map(([x, y]) => numpadOf(x, y)), [1, 2, 3, 4, 5, 6, 7, 8, 9]);
});
