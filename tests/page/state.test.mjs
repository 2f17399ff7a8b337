// What the page makes of the receiver's events, without a browser.
import assert from "node:assert/strict";
import { test } from "node:test";

import { createLegends } from "../../src/receiver/overlay/legends.js";
import { createState, holds } from "../../src/receiver/overlay/state.js";

function page(layout = "us") {
  return createState({ legends: createLegends(layout), stayMs: 1500 });
}
const key = (event, name, connection = 1, more = {}) =>
  ({ client: "desk", connection, event, key: name, mask: 0, ...more });

test("a hello gives a late page what is held: keys, buttons, pads and the lock lights", () => {
  const state = page();
  const structure = state.apply({ client: "desk", connection: 4, event: "hello", keys: ["W"], buttons: [1],
    mask: 1 << 14, pads: [{ id: 7, descriptor: "Pro Controller - Nintendo Switch Pro", buttons: [0],
      axes: { 0: 12000, 5: 30000 } }] }, 0);
  assert.equal(structure, true);
  const desk = state.clients.get("desk");
  assert.ok(holds(desk, "keys", "W") && holds(desk, "buttons", 1));
  assert.equal(desk.mask, 1 << 14);
  const pad = desk.pads.get("4/7");
  assert.equal(pad.kind, "switch");
  assert.ok(pad.buttons.has(0));
  assert.deepEqual(pad.axes, [12000, 0, 0, 0, 0, 30000]);
});

test("connections of one name are one client: what any holds is held, and it goes with its last", () => {
  const state = page();
  state.apply(key("key_pressed", "A", 1), 0);
  state.apply(key("key_pressed", "A", 2), 0);
  state.apply(key("key_released", "A", 1), 1);
  assert.ok(holds(state.clients.get("desk"), "keys", "A"), "the other connection still holds it");
  state.apply({ client: "desk", connection: 1, event: "bye" }, 2);
  assert.ok(state.clients.has("desk"));
  state.apply({ client: "desk", connection: 2, event: "bye" }, 3);
  assert.equal(state.clients.has("desk"), false);
  assert.equal(state.lastSpoke, null);
});

test("auto-repeat is one press; a modifier alone is a chord of its own; chords name their modifiers", () => {
  const state = page();
  for (const event of [key("key_pressed", "A"), key("key_pressed", "A"), key("key_released", "A"),
    key("key_pressed", "SHIFT_L", 1, { mask: 1 }), key("key_released", "SHIFT_L"),
    key("key_pressed", "CONTROL_L", 1, { mask: 2 }), key("key_pressed", "S", 1, { mask: 2 }),
    key("key_released", "S"), key("key_released", "CONTROL_L")]) state.apply(event, 0);
  const desk = state.clients.get("desk");
  assert.deepEqual(desk.history.map((c) => c.text), ["A", "Shift", "Ctrl+S"]);
  assert.equal(desk.counts.total, 4, "presses, not repeats");
});

test("pop-ups: the same chord again while shown counts, another or a late one is a new badge", () => {
  const state = page();
  const tap = (name, at) => {
    state.apply(key("key_pressed", name), at);
    state.apply(key("key_released", name), at + 50);
  };
  tap("W", 0);
  tap("W", 200);
  tap("W", 400);
  tap("D", 600);
  tap("D", 3000);  // after the first D's badge stayed its 1.5 s
  assert.deepEqual(state.clients.get("desk").badges.map((b) => [b.text, b.count]), [["W", 3], ["D", 1], ["D", 1]]);
});

test("the keypad's two dots are one cap, and the ISO key comes from its symbol", () => {
  const state = page();
  state.apply(key("key_pressed", "KP_SEPARATOR"), 0);
  state.apply(key("key_pressed", "UNDEFINED", 1, { rawcode: 0x3c }), 0);
  const desk = state.clients.get("desk");
  assert.ok(holds(desk, "keys", "KP_DECIMAL") && holds(desk, "keys", "LESSER_GREATER"));
});

test("pads come and go by connection; a paddle used shows the pad has them", () => {
  const state = page();
  const pad = (event, more) => ({ client: "desk", connection: 3, event, id: 1, ...more });
  state.apply(pad("gamepad_added", { descriptor: "Xbox Wireless Controller - XBox One" }), 0);
  assert.equal(state.apply(pad("gamepad_button_down", { button: 17 }), 0), true, "paddles drawn from now");
  state.apply(pad("gamepad_axis", { axis: 9, value: 5 }), 0);  // no such axis: nothing
  const drawn = state.clients.get("desk").pads.get("3/1");
  assert.equal(drawn.paddles, true);
  assert.deepEqual(drawn.axes, [0, 0, 0, 0, 0, 0]);
  assert.equal(state.apply(pad("gamepad_removed"), 0), true);
  assert.equal(state.clients.get("desk").pads.size, 0);
});

test("what is typed is learnt anew as the layout changes, and never over a layout= asked for", () => {
  const typing = (legends, name, character) => {
    const state = createState({ legends });
    state.apply(key("key_pressed", name), 0);
    state.apply({ client: "desk", connection: 1, event: "key_typed", keychar: character.charCodeAt(0) }, 0);
    state.apply(key("key_released", name), 0);
  };
  const learnt = createLegends("us");
  typing(learnt, "Y", "z");
  assert.equal(learnt.capLabel("Y"), "Z");
  typing(learnt, "Y", "y");  // the layout switched back
  assert.equal(learnt.capLabel("Y"), "Y");
  const asked = createLegends("de", () => {}, true);
  typing(asked, "Y", "y");  // a client whose layout is not the page's
  assert.equal(asked.capLabel("Y"), "Z", "layout=de says");
});

test("legends are learnt from what a key pressed alone types, dead keys by their base symbol", () => {
  const legends = createLegends("us");
  const state = createState({ legends });
  state.apply(key("key_pressed", "Y"), 0);
  state.apply({ client: "desk", connection: 1, event: "key_typed", keychar: "z".charCodeAt(0) }, 0);
  state.apply(key("key_released", "Y"), 0);
  state.apply(key("key_pressed", "EQUALS", 1, { rawcode: 0xfe51 }), 0);  // a dead acute
  state.apply(key("key_released", "EQUALS"), 0);
  // With Shift held, what is typed says nothing of the key's own legend.
  state.apply(key("key_pressed", "SHIFT_L", 1, { mask: 1 }), 0);
  state.apply(key("key_pressed", "Q", 1, { mask: 1 }), 0);
  state.apply({ client: "desk", connection: 1, event: "key_typed", keychar: "@".charCodeAt(0) }, 0);
  assert.equal(legends.capLabel("Y"), "Z");
  assert.equal(legends.capLabel("EQUALS"), "\u00b4");
  assert.equal(legends.capLabel("Q"), "Q");
  assert.equal(createLegends("de").capLabel("Y"), "Z", "the layout's own legend");
  assert.equal(createLegends("constructor").capLabel("Y"), "Y", "an unknown layout is us");
});

test("a press shorter than a frame is drawn for one frame; two inside one frame are two", async () => {
  const { settleTaps, tapOf } = await import("../../src/receiver/overlay/state.js");
  const state = page();
  const oneFrame = { frames: 1, ms: 0 };
  state.apply(key("key_pressed", "W"), 0);
  state.apply(key("key_released", "W"), 1);
  state.apply(key("key_pressed", "W"), 2);
  state.apply(key("key_released", "W"), 3);
  const desk = state.clients.get("desk");
  assert.equal(tapOf(desk, "key:W").count, 2, "both presses, though released before any frame");
  assert.equal(settleTaps(desk, 16, oneFrame), true, "the next frame takes it away");
  assert.equal(tapOf(desk, "key:W"), undefined);
  assert.equal(settleTaps(desk, 33, oneFrame), false, "then nothing is left to draw");
  // minhold=50: drawn until 50 ms have passed, in as many frames as that takes.
  state.apply(key("key_pressed", "A"), 100);
  state.apply(key("key_released", "A"), 101);
  for (const at of [116, 133]) settleTaps(desk, at, { frames: 1, ms: 50 });
  assert.ok(tapOf(desk, "key:A"), "still drawn at 33 ms");
  settleTaps(desk, 150, { frames: 1, ms: 50 });
  assert.equal(tapOf(desk, "key:A"), undefined);
  // Mouse and pad buttons alike.
  state.apply({ client: "desk", connection: 1, event: "mouse_pressed", button: 1, mask: 0 }, 200);
  state.apply({ client: "desk", connection: 1, event: "mouse_released", button: 1, mask: 0 }, 201);
  assert.ok(tapOf(desk, "mouse:1"));
});

test("AltGr is a modifier of its own on the right Alt cap; keys the wire cannot name go by their keysym", () => {
  const legends = createLegends("us");
  const state = createState({ legends });
  state.apply(key("key_pressed", "UNDEFINED", 1, { rawcode: 0xfe03 }), 0);
  state.apply(key("key_pressed", "Q"), 0);
  state.apply(key("key_released", "Q"), 0);
  state.apply(key("key_released", "UNDEFINED", 1, { rawcode: 0xfe03 }), 0);
  state.apply(key("key_pressed", "UNDEFINED", 1, { rawcode: 0xe9 }), 0);
  state.apply(key("key_pressed", "UNDEFINED", 1, { rawcode: 0x1008ff13 }), 0);
  const desk = state.clients.get("desk");
  assert.deepEqual(desk.history.map((c) => c.text), ["AltGr+Q", "\u00c9", "Key 0x1008FF13"]);
  assert.equal(legends.capLabel("ALT_R"), "AltGr");
  assert.equal(createLegends("de").capLabel("ALT_R"), "AltGr", "an ISO layout has it");
  assert.equal(createLegends("us").capLabel("ALT_R"), "Alt");
});

test("a chord is named by the legend learnt after it was pressed", () => {
  const state = createState({ legends: createLegends("us") });
  state.apply(key("key_pressed", "SEMICOLON"), 0);
  state.apply({ client: "desk", connection: 1, event: "key_typed", keychar: 0xf6 }, 0);  // ö, on a German board
  state.apply(key("key_released", "SEMICOLON"), 0);
  assert.deepEqual(state.clients.get("desk").history.map((c) => c.text), ["\u00d6"]);
});
