// The page's parameter table: every type read, clamped and reported the
// same way, the parts a page needs, and the query the setup page writes.
import assert from "node:assert/strict";
import { test } from "node:test";

import { PARAMETERS, PARTS, boardOf, partsWanted, queryOf, readParams } from "../../src/receiver/overlay/params.js";

test("each type of parameter is read, clamped or refused with a problem", () => {
  const cases = [
    // [query, parameter, value, a problem that mentions]
    ["", "board", "full", null],
    ["board=tkl-iso", "board", "tkl-iso", null],
    ["board=WASD", "board", "wasd", null],
    ["board=wsad", "board", "full", "board=wsad"],
    ["layout=de", "layout", "de", null],
    ["layout=xx", "layout", "us", "layout=xx"],
    ["theme=purple", "theme", "dark", "theme=purple"],
    ["fade=3", "fade", 3, null],
    ["fade=100", "fade", 30, "out of range"],
    ["fade=0", "fade", 0.1, "out of range"],
    ["fade=soon", "fade", 1.5, "not a number"],
    ["scale=", "scale", null, "not a number"],
    ["scale=9", "scale", 4, "out of range"],
    ["counters=1", "counters", "on", null],
    ["counters=on", "counters", "on", null],
    ["counters=0", "counters", "off", null],
    ["counters=graph", "counters", "graph", null],
    ["counters=maybe", "counters", "off", "counters=maybe"],
    ["graph=1000", "graph", 600, "out of range"],
    ["bg=202020", "bg", "#202020", null],
    ["bg=black", "bg", "black", null],
    ["bg=rgba(0,0,0,0.5)", "bg", "rgba(0,0,0,0.5)", null],
    ["bg=url(x)", "bg", "", "no colour"],
    ["show=keyboard,mouse", "show", ["keyboard", "mouse"], null],
    ["show=keybaord", "show", [], "keybaord"],
    ["show=keyboard,,history", "show", ["keyboard", "history"], null],
    ["anchor=top-left", "anchor", "top-left", null],
    ["client=alice,bob", "client", "alice,bob", null],
  ];
  for (const [query, name, value, problem] of cases) {
    const read = readParams(query);
    assert.deepEqual(read.values[name], value, query);
    if (problem) assert.ok(read.problems.some((p) => p.includes(problem)), `${query}: ${read.problems}`);
    else assert.deepEqual(read.problems, [], query);
  }
});

test("names like every object's members are values it does not know, never its members", () => {
  for (const query of ["board=__proto__", "layout=constructor", "layout=__proto__", "anchor=toString",
    "theme=hasOwnProperty", "show=__proto__", "__proto__=1", "constructor=x"]) {
    const read = readParams(query);
    assert.equal(read.problems.length, 1, query);
    assert.equal(typeof read.values.board, "string", query);
    assert.equal(typeof read.values.layout, "string", query);
  }
});

test("an unknown parameter is reported by name; the first of a repeated one counts", () => {
  const read = readParams("bord=wasd&board=60&board=tkl");
  assert.deepEqual(read.problems, ["bord= is not a parameter of the page"]);
  assert.equal(read.values.board, "60");
});

test("pop-up mode shows the pop-ups and what show= adds", () => {
  assert.deepEqual(readParams("mode=popups").values.show, ["popups"]);
  assert.deepEqual(readParams("mode=popups&show=mouse").values.show, ["mouse", "popups"]);
});

test("a page asks the stream for the parts of what it shows", () => {
  const cases = [
    ["", ["keyboard", "mouse", "gamepad"]],
    ["show=keyboard", ["keyboard"]],
    ["show=history", ["keyboard"]],
    ["show=gamepad", ["gamepad"]],
    ["mode=popups", ["keyboard", "mouse"]],
    ["show=gamepad&counters=1", ["keyboard", "mouse", "gamepad"]],
    ["show=keybaord", []],
  ];
  for (const [query, parts] of cases) assert.deepEqual(partsWanted(readParams(query).values), parts, query);
});

test("the board's size and form", () => {
  assert.deepEqual(boardOf(readParams("board=tkl-iso").values), { size: "tkl", iso: true });
  assert.deepEqual(boardOf(readParams("board=60-ansi").values), { size: "60", iso: false });
  assert.deepEqual(boardOf(readParams("").values), { size: "full", iso: null });
});

test("the query written from values reads back as them, and says only what differs", () => {
  assert.equal(queryOf(readParams("").values), "");
  for (const query of ["board=wasd-iso&layout=de", "show=keyboard&counters=1&fade=2", "mode=popups",
    "mode=popups&show=mouse%2Cpopups", "scale=1.5&anchor=bottom", "bg=202020&theme=light", "client=*",
    "layout-file=mine.json"]) {
    const values = readParams(query).values;
    assert.deepEqual(readParams(queryOf(values)).values, values, query);
  }
});

test("every parameter is described, and its needs name the stream's parts", () => {
  for (const parameter of PARAMETERS) {
    assert.ok(parameter.description && parameter.label, parameter.name);
    for (const parts of Object.values(parameter.needs || {}))
      for (const part of parts) assert.ok(PARTS.includes(part), `${parameter.name}: ${part}`);
    if (parameter.type === "choice") assert.ok(parameter.values.includes(parameter.default), parameter.name);
  }
});

test("minhold takes milliseconds or frames", async () => {
  const { holdOf } = await import("../../src/receiver/overlay/params.js");
  const cases = [["", { frames: 1, ms: 0 }, false], ["minhold=50", { frames: 1, ms: 50 }, false],
    ["minhold=3f", { frames: 3, ms: 0 }, false], ["minhold=0", { frames: 1, ms: 0 }, false],
    ["minhold=5000", { frames: 1, ms: 1000 }, true], ["minhold=99f", { frames: 60, ms: 0 }, true],
    ["minhold=soon", { frames: 1, ms: 0 }, true]];
  for (const [query, hold, problem] of cases) {
    const read = readParams(query);
    assert.deepEqual(holdOf(read.values), hold, query);
    assert.equal(read.problems.length > 0, problem, query);
  }
});
