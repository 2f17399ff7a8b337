// Image skins' files read and checked: what a face places, and each fault
// of a skin.json named, so that the page can say why it draws its own pads.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { SKIN_NAME, readSkin, skinFaceFor, skinSizesProblem } from "../../src/receiver/overlay/skin.js";

const face = (more) => ({ image: "pad.png", pressed: "lit.png",
  buttons: { south: { x: 10, y: 20, width: 30, height: 30 }, east: { x: 50, y: 20, width: 30, height: 30, from: [0, 0] } },
  ...more });

test("a face's parts: buttons by SDL's number, sticks and triggers by side, the images named once", () => {
  const { skin, problem } = readSkin({ pads: { xbox: face({
    sticks: { left: { x: 5, y: 5, width: 30, height: 30, image: "stick.png" } },
    triggers: { right: { x: 0, y: 0, width: 60, height: 10, fill: "right" } } }) },
  keyboard: { image: "board.png", keys: { W: { x: 40, y: 0, width: 40, height: 40, image: "w.png" } } } });
  assert.equal(problem, undefined);
  assert.deepEqual(skin.images.sort(), ["board.png", "lit.png", "pad.png", "stick.png", "w.png"]);
  const parts = skin.pads.xbox.parts.map((p) => [p.kind, p.id, p.from, p.travel, p.fill]);
  assert.deepEqual(parts, [["button", 0, null, 0, "up"], ["button", 1, [0, 0], 0, "up"], ["stick", "left", null, 10, "up"],
    ["trigger", "right", null, 0, "right"]]);
  assert.equal(skin.keyboard.parts[0].id, "W");
  assert.equal(skinFaceFor(skin, "ps5"), null, "no face for it: the drawn pad");
  assert.equal(skinFaceFor(readSkin({ pads: { playstation: face() } }).skin, "ps5").image, "pad.png", "a PS5 takes a PlayStation face");
});

test("each fault of a skin.json is named", () => {
  const cases = [
    [[], "skin.json holds no object"],
    [{}, "it has neither pads nor a keyboard"],
    [{ pads: { xbox: face({ image: "../pad.png" }) } }, "pads.xbox.image is not an image's plain file name"],
    [{ pads: { xbox: face({ image: "/etc/passwd" }) } }, "pads.xbox.image is not"],
    [{ pads: { xbox: face({ image: "http://elsewhere/x.png" }) } }, "pads.xbox.image is not"],
    [{ pads: { xbox: face({ pressed: undefined }) } }, "pads.xbox.buttons.south has no pressed look"],
    [{ pads: { xbox: face({ buttons: { a: { x: 0, y: 0, width: 9, height: 9 } } }) } }, "pads.xbox.buttons does not know \"a\""],
    // A key no stream names would never light.
    [{ keyboard: { image: "b.png", pressed: "p.png", keys: { WW: { x: 0, y: 0, width: 9, height: 9 } } } },
      "keyboard.keys does not know \"WW\""],
    [{ pads: { xbox: face({ buttons: { south: { x: -1, y: 0, width: 9, height: 9 } } }) } }, "pads.xbox.buttons.south.x is not a number"],
    [{ pads: { xbox: face({ sticks: { left: { x: 0, y: 0, width: 9, height: 9 } } }) } }, "pads.xbox.sticks.left has no \"image\""],
    [{ pads: { xbox: face({ triggers: { left: { x: 0, y: 0, width: 9, height: 9, fill: "sideways" } } }) } },
      "pads.xbox.triggers.left.fill is not up, down, left or right"],
    [{ pads: { xbox: face({ colour: "red" }) } }, "pads.xbox.colour is not a part of a face"],
    [{ pads: { nes: face() } }, "pads.nes is not a pad family"],
    [{ pads: {}, extra: 1 }, "\"extra\" is not a part of a skin"],
  ];
  for (const [file, said] of cases) {
    const read = readSkin(file);
    assert.equal(read.skin, undefined, JSON.stringify(file));
    assert.ok(read.problem.includes(said), `${JSON.stringify(file)}: ${read.problem}`);
  }
});

test("the example skin has a face for each pad family, each read without a fault", () => {
  const file = JSON.parse(readFileSync(new URL("../../docs/skins/flat/skin.json", import.meta.url), "utf8"));
  const { skin, problem } = readSkin(file);
  assert.equal(problem, undefined);
  assert.deepEqual(Object.keys(skin.pads), ["xbox", "playstation", "switch", "gamecube", "generic"]);
});

test("a skin's images too large for a browser source are refused by their sizes", () => {
  const cases = [
    [{ "pad.png": [800, 600], "pressed.png": [800, 600] }, ""],
    [{ "pad.png": [4096, 4096] }, ""],
    [{ "pad.png": [800, 600], "big.png": [12000, 12000] }, "big.png is 12000 × 12000"],
    [{ "tall.svg": [10, 4097] }, "tall.svg is 10 × 4097"],
    [{ "a.png": [4096, 4096], "b.png": [4096, 4096], "c.png": [4096, 4096], "d.png": [4096, 4096] }, "67.1 megapixels"],
  ];
  for (const [sizes, problem] of cases) {
    const said = skinSizesProblem(sizes);
    if (!problem) assert.equal(said, "", JSON.stringify(sizes));
    else assert.ok(said.includes(problem), `${JSON.stringify(sizes)}: ${said}`);
  }
});

test("a skin's name is taken by the table of cases the receiver's tests run too", () => {
  const table = readFileSync(new URL("../cases/skin_names.txt", import.meta.url), "utf8");
  for (const line of table.split("\n").filter((each) => each && !each.startsWith("#"))) {
    const [name, valid] = line.split("|").map((part) => part.trim());
    assert.equal(SKIN_NAME.test(name), valid === "yes", JSON.stringify(name));
  }
});

test("no two parts of a face of the example skin overlap", () => {
  const file = JSON.parse(readFileSync(new URL("../../docs/skins/flat/skin.json", import.meta.url), "utf8"));
  for (const [family, face] of Object.entries(file.pads)) {
    const boxes = [...Object.entries(face.buttons), ...Object.entries(face.triggers || {}).map(([side, box]) => [`${side} trigger`, box])];
    for (let i = 0; i < boxes.length; i += 1) {
      for (let j = i + 1; j < boxes.length; j += 1) {
        const [a, p] = boxes[i], [b, q] = boxes[j];
        const apart = p.x + p.width <= q.x || q.x + q.width <= p.x || p.y + p.height <= q.y || q.y + q.height <= p.y;
        assert.ok(apart, `${family}: ${a} and ${b} overlap`);
      }
    }
  }
});

test("a skin's keys are the stream's names: the wire's list, and the page's own", async () => {
  const { readFileSync } = await import("node:fs");
  const { WIRE_KEY_NAMES, isKeyName } = await import("../../src/receiver/overlay/key_names.js");
  const list = readFileSync(new URL("../../src/wire/key_list.h", import.meta.url), "utf8");
  assert.deepEqual(WIRE_KEY_NAMES, [...list.matchAll(/CV_KEY\((\w+), 0x[0-9A-Fa-f]+\)/g)].map((m) => m[1]));
  for (const name of ["W", "KP_DECIMAL", "ALT_GR", "LESSER_GREATER", "KEYSYM_F6"]) assert.ok(isKeyName(name), name);
  for (const name of ["WW", "UNDEFINED_KEY", "keysym_f6", "KEYSYM_"]) assert.equal(isKeyName(name), false, name);
});
