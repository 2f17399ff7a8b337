// The whole overlay page, outside the browser: started on a fake page with
// each mode's address, a stream of events in, what the page's state holds
// and what its document shows out, and what a frame costs once nothing
// moves.
import assert from "node:assert/strict";
import { test } from "node:test";

import { start } from "../../src/receiver/overlay/overlay.js";
import { PARAMETERS } from "../../src/receiver/overlay/params.js";
import { fakePage, withText } from "./fake_page.mjs";

const CLIENT = "pc";
const on = (event, fields = {}) => ({ event, client: CLIENT, connection: 1, mask: 0, ...fields });
const HELLO = on("hello", { keys: [], buttons: [], pads: [] });

// A page started at ?query, its stream open and its first client come.
function opened(query) {
  const page = fakePage("http://127.0.0.1:16899/?" + query);
  const state = start({ location: page.location, document: page.document, connect: page.connect });
  assert.ok(page.stream, "the page opened its stream");
  page.stream.open();
  page.stream.events([HELLO]);
  page.advance(50);
  return { page, state, overlay: page.document.getElementById("overlay") };
}

// What each mode shows of a press of Z: the element that says so.
const SHOWN = {
  board: (overlay) => overlay.querySelectorAll(".key").find((key) => key.dataset.key === "Z" && key.classList.contains("down")),
  popups: (overlay) => withText(overlay.querySelector(".popups"), "Z")[0],
  log: (overlay) => withText(overlay.querySelector(".log"), "Z")[0],
  bars: (overlay) => overlay.querySelectorAll(".lane").find((lane) => lane.dataset.key === "Z")?.querySelector(".bar"),
};

test("nothing is done at import: a page is drawn only once started", () => {
  assert.equal(globalThis.document, undefined);
});

for (const mode of PARAMETERS.find((parameter) => parameter.name === "mode").values) {
  test(`mode=${mode}: a press is held and shown, its release heard, and a page at rest asks for nothing`, () => {
    const { page, state, overlay } = opened("mode=" + mode);
    try {
      page.stream.events([on("key_pressed", { key: "Z", time: 100 })]);
      page.advance(20);
      const client = state.clients.get(CLIENT);
      assert.ok(client, "the client is held");
      assert.ok(SHOWN[mode](overlay), "the press is drawn");
      page.stream.events([on("key_released", { key: "Z", time: 180 })]);
      page.advance(20);
      assert.equal([...client.connections.values()].some((c) => c.keys.has("Z")), false, "let go");
      if (mode === "board") assert.equal(SHOWN.board(overlay), undefined, "the cap goes out");
      if (mode === "bars") assert.equal(client.bars.lanes.get("Z").bars[0].up, client.clock.at(180, page.now()));
      // Pop-ups fade, bars scroll off, and then the page asks for no frame
      // and no timer: a source at rest costs nothing.
      page.advance(60000);
      assert.deepEqual(page.pending(), { frames: 0, timers: 0 }, "asked for once nothing moves");
      const { changes } = page.document;
      const frames = page.frames();
      page.advance(60000);
      assert.equal(page.frames(), frames, "no frame drawn at rest");
      assert.equal(page.document.changes, changes, "nothing changed at rest");
    } finally {
      page.uninstall();
    }
  });
}

test("a frame draws what changed: a key's press touches its cap, not the board", () => {
  const { page, overlay } = opened("show=keyboard");
  try {
    const caps = overlay.querySelectorAll(".key").length;
    assert.ok(caps > 80, "a full board");
    const before = page.document.changes;
    page.stream.events([on("key_pressed", { key: "Z", time: 100 })]);
    page.advance(20);
    // The cap's class, the frame count, and little else.
    assert.ok(page.document.changes - before < 10, `${page.document.changes - before} changes for one press`);
  } finally {
    page.uninstall();
  }
});

test("a hidden page lets go of its stream and draws nothing; shown, it asks for the state anew", () => {
  const { page, state, overlay } = opened("show=keyboard");
  try {
    page.stream.events([on("key_pressed", { key: "Z", time: 100 })]);
    page.advance(20);
    page.document.visibilityState = "hidden";
    page.document.dispatch("visibilitychange");
    assert.equal(page.paused, true);
    assert.equal(state.clients.size, 0, "nothing held while nothing is heard");
    const frames = page.frames();
    page.advance(1000);
    assert.equal(page.frames(), frames, "no frame while hidden");
    page.document.visibilityState = "visible";
    page.document.dispatch("visibilitychange");
    assert.equal(page.paused, false);
    page.stream.events([HELLO, on("key_pressed", { key: "X", time: 300 })]);
    page.advance(20);
    assert.ok(overlay.querySelectorAll(".key").some((key) => key.dataset.key === "X" && key.classList.contains("down")));
  } finally {
    page.uninstall();
  }
});

test("the stream asks for the parts the page shows, with its token, and a reset only once", () => {
  for (const [query, asked] of [["mode=bars&token=abc&reset=1", "parts=keyboard&token=abc"],
    ["show=gamepad&counters=on", "parts=keyboard,mouse,gamepad&history=60"],
    ["show=keyboard&counters=graph&graph=300", "parts=keyboard,mouse&history=300"]]) {
    const page = fakePage("http://127.0.0.1:16899/?" + query);
    try {
      start({ location: page.location, document: page.document, connect: page.connect });
      const reset = query.includes("reset=1") ? "&reset=1" : "";
      const [base, history = ""] = asked.split("&history=");
      assert.deepEqual(page.connected, [{
        streamUrl: `ws://127.0.0.1:16899/events?${base}${reset}${history ? "&history=" + history : ""}`,
        againUrl: `ws://127.0.0.1:16899/events?${base}${history ? "&history=" + history : ""}` }], query);
    } finally {
      page.uninstall();
    }
  }
});

test("among several players each panel draws the parts its client used, and a pad's title fits its plate", async () => {
  const { padTitle, padTitles } = await import("../../src/receiver/overlay/pads.js");
  const page = fakePage("http://127.0.0.1:16899/?client=*");
  try {
    start({ location: page.location, document: page.document, connect: page.connect });
    page.stream.open();
    page.stream.events([
      { event: "hello", client: "kb", connection: 1, mask: 0, keys: [], buttons: [], pads: [], used: ["keyboard"] },
      { event: "hello", client: "pad", connection: 2, mask: 0, keys: [], buttons: [],
        pads: [{ id: 1, descriptor: "Xbox Series X Controller - XBox One Controller", buttons: [], axes: {} }] }]);
    page.advance(50);
    const panel = (name) => page.document.getElementById("overlay").querySelectorAll(".player")
      .find((p) => p.dataset.client === name);
    assert.ok(panel("kb").querySelector(".keyboard") && !panel("kb").querySelector(".mouse"), "its keyboard alone");
    assert.ok(panel("pad").querySelector(".pad") && !panel("pad").querySelector(".keyboard"), "its pad alone");
    page.stream.events([{ event: "mouse_moved", client: "kb", connection: 1, mask: 0, x: 1, y: 1, time: 5 }]);
    page.advance(50);
    assert.ok(panel("kb").querySelector(".mouse"), "a mouse once it moved");
  } finally {
    page.uninstall();
  }
  const titles = padTitles({ descriptor: "Xbox Series X Controller - XBox One Controller", kind: "xbox" }, 1);
  assert.deepEqual(titles, ["P1 \u00b7 Xbox Series X Controller", "P1 \u00b7 Xbox", "P1"]);
  assert.equal(padTitle(titles, 40), titles[0], "at scale 1 the whole");
  assert.equal(padTitle(titles, 16), "P1 \u00b7 Xbox", "in a small source, shorter, never cut");
  assert.equal(padTitle(titles, 8), "P1", "and shorter still");
});
