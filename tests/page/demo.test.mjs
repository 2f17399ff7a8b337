// The demo input: what it presses it lets go of, so that the setup page's
// preview never shows a button stuck down; with key bars, it types their keys.
import assert from "node:assert/strict";
import { mock, test } from "node:test";

import { playDemo } from "../../src/receiver/overlay/demo.js";

function played(lanes, ms, pad = true) {
  mock.timers.enable({ apis: ["setInterval", "setTimeout"] });
  const events = [];
  try {
    playDemo({ events: (list) => events.push(...list) }, { lanes, pad });
    for (let t = 0; t < ms; t += 10) mock.timers.tick(10);  // the timers that the timers set, run in their turn
  } finally {
    mock.timers.reset();
  }
  return events;
}

test("every key, mouse button and pad button the demo presses is let go", () => {
  const held = new Set();
  // Steps every 450 ms, each let go within 200 ms: 10 250 ms in, between two steps, nothing is held.
  for (const event of played([], 10250)) {
    const what = event.event.startsWith("key_") ? "key:" + event.key : event.event.startsWith("mouse_") ? "mouse:" + event.button
      : "pad:" + event.button;
    if (/_pressed$|_button_down$/.test(event.event)) held.add(what);
    if (/_released$|_button_up$/.test(event.event)) held.delete(what);
  }
  assert.deepEqual([...held], []);
});

test("a page that shows no pad gets none: the preview is the page it previews", () => {
  const events = played([], 2000, false);
  assert.ok(events.some((e) => e.event === "key_pressed"));
  assert.deepEqual(events.filter((e) => e.event.startsWith("gamepad_")), []);
  assert.ok(played([], 2000).some((e) => e.event === "gamepad_added"), "with pads shown, a pad");
});

test("with key bars shown it types the lanes' keys", () => {
  const keys = new Set(played(["D", "F", "J", "K"], 5000).filter((e) => e.event === "key_pressed").map((e) => e.key));
  assert.deepEqual([...keys].sort(), ["D", "F", "J", "K"]);
});
