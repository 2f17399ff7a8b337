// The input log's table of cases (tests/cases/input_log.txt), which the
// exports' log runs too: the page's log writes each case's rows.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { readControls } from "../../src/receiver/overlay/controls.js";
import { createLegends } from "../../src/receiver/overlay/legends.js";
import { createState } from "../../src/receiver/overlay/state.js";

const TABLE = new URL("../cases/input_log.txt", import.meta.url);
const cases = readFileSync(TABLE, "utf8").split("\n").filter((line) => line.trim() && !line.startsWith("#"))
  .map((line) => {
    const [name, notation, dirs, socd, buttons, steps, rows] = line.split("|").map((part) => part.trim());
    return { name, notation, dirs, socd: socd || "neutral", buttons, rows: rows.split(",").map((r) => r.trim()),
      steps: steps.split(";").map((step) => step.trim().split(/\s+/)) };
  });

test("the table has its cases", () => assert.ok(cases.length >= 20));

for (const each of cases) {
  test(`the log: ${each.name}`, () => {
    const { controls, problems } = readControls(each.dirs, each.socd, each.buttons);
    assert.deepEqual(problems, []);
    const state = createState({ legends: createLegends("us"), controls,
      log: { length: 100, notation: each.notation, fps: 60 } });
    const send = (event, at) => {
      const full = { client: "p1", connection: 1, mask: 0, ...event };
      state.hear([full], at);
      state.apply(full, at);
    };
    send({ event: "gamepad_added", id: 1, descriptor: "Arcade Stick - Unknown" }, 0);
    for (const [at, kind, what, value] of each.steps) {
      const t = Number(at);
      if (kind === "dpad") send({ event: value === "1" ? "gamepad_button_down" : "gamepad_button_up", id: 1, button: +what, time: t }, t);
      else if (kind === "axis") send({ event: "gamepad_axis", id: 1, axis: +what, value: +value, time: t }, t);
      else send({ event: value === "1" ? "key_pressed" : "key_released", key: what, time: t }, t);
    }
    assert.deepEqual(state.clients.get("p1").log.entries.map((entry) => entry.text), each.rows);
  });
}
