// The overlay page: the input of the receiver's capture clients, live, from
// its /events stream. Nothing is drawn in a loop: each message marks the
// view dirty, and one animation frame redraws what changed, however many
// events came since. This module wires the parts together: the parameters
// (params.js), what the clients hold (state.js), the stream (stream.js)
// and each part's drawing. Nothing is done at import: start() draws a page
// (overlay_main.js, in the browser).
import { buildBars, drawBars, laneKeys } from "./bars.js";
import { boardKeys } from "./boards.js";
import { readControls } from "./controls.js";
import { renderCounters } from "./counters.js";
import { playDemo } from "./demo.js";
import { element, place, setClass } from "./dom.js";
import { createFit } from "./fit.js";
import { buildKeyboard, updateKeyboard } from "./keyboard.js";
import { readLayoutFile } from "./layout_file.js";
import { createLegends } from "./legends.js";
import { renderLog } from "./log_view.js";
import { buildMouse, updateMouse } from "./mouse.js";
import { boardOf, holdOf, partsWanted, readParams } from "./params.js";
import { buildPad, updatePad } from "./pads.js";
import { playersOf } from "./players.js";
import { renderPopups } from "./popups.js";
import { skinFaceFor } from "./skin.js";
import { buildSkinKeyboard, buildSkinPad, loadSkin } from "./skin_view.js";
import { createState, holds, settleTaps } from "./state.js";
import { streamUrl, tokenProblem } from "./stream.js";

/**
 * Draws the overlay page in document, as the parameters of location ask:
 * connect(url, input, base, againUrl) opens the receiver's stream
 * (stream.js's openStream) and returns { pause(), resume() }. The browser's
 * frames, timers and fetch are the page's own globals.
 * \returns the page's clients (state.js), for a look from outside.
 */
export function start({ location, document, connect }) {
  const { values, problems, given } = readParams(location.search);
  const shown = new Set(values.show);
  const wanted = new Set(partsWanted(values));  // the stream's parts, as asked of the receiver
  const stayMs = values.fade * 1000;  // a released pop-up's
  const root = document.documentElement;
  const overlay = document.getElementById("overlay");
  const statusBox = document.getElementById("status");

  // --- how the page looks ------------------------------------------------------

  const ANCHORS = { __proto__: null, "top-left": ["flex-start", "flex-start"], top: ["center", "flex-start"],
    "top-right": ["flex-end", "flex-start"], left: ["flex-start", "center"], center: ["center", "center"],
    right: ["flex-end", "center"], "bottom-left": ["flex-start", "flex-end"], bottom: ["center", "flex-end"],
    "bottom-right": ["flex-end", "flex-end"] };
  // A page of a fixed size sits at the top left unless anchor= says otherwise.
  const anchor = ANCHORS[given.has("anchor") || !values.scale ? values.anchor : "top-left"];
  root.style.setProperty("--anchor-x", anchor[0]);
  root.style.setProperty("--anchor-y", anchor[1]);
  if (values.theme === "light") root.classList.add("light");
  if (values.counters !== "off") root.classList.add("counting");
  if (values.opaque) root.classList.add("opaque");
  if (values.bg && globalThis.CSS && !CSS.supports("color", values.bg)) {
    problems.push(`bg=${values.bg} is no colour the browser knows: the page stays transparent`);
    values.bg = "";
  }
  if (values.bg) root.style.background = values.bg;
  // A transparent page is composited onto the stream: its status (waiting,
  // reconnecting, a skipped message, a parameter it does not know) goes to
  // the tab's title, never on screen.
  else root.classList.add("transparent");

  // --- the parts' state ---------------------------------------------------------

  let dirty = false;
  let structureChanged = true;
  const legends = createLegends(values.layout, () => { structureChanged = true; }, given.has("layout"));
  const logControls = readControls(values.dirs, values.socd, values.buttons);
  problems.push(...logControls.problems);
  const players = playersOf(values.client);
  // Several players, show= not given: each panel draws the parts its client
  // has used (a keyboard once a key came, a mouse once it moved or clicked,
  // its pads); one player's page draws what show= names from the start.
  const ownParts = players.several && !given.has("show") && !given.has("mode");
  const hold = holdOf(values);
  let cutProblem = "";  // a fixed scale= too large for the source
  const fitting = createFit(overlay, values.scale, markDirty, (cut) => {
    cutProblem = cut ? `scale=${values.scale} draws the parts larger than the source (${innerWidth} \u00d7 ` +
      `${innerHeight}): they are cut; a smaller scale=, or none, fits them` : "";
    if (cut) console.warn("cv_client overlay: " + cutProblem);
    markDirty();
  });

  const board = boardOf(values);
  const iso = board.iso !== null ? board.iso : given.has("layout") && legends.iso;
  // A Japanese layout's board is JIS unless board= asks for a form.
  let drawnKeys = boardKeys(board.size, iso, board.iso === null && legends.jis);
  let panels = null;  // a layout file's places for the parts
  let layoutProblem = "";  // said until the page is loaded again
  let errorText = "";
  let errorTimer = 0;
  const state = createState({ legends, stayMs, controls: logControls.controls, bars: shown.has("bars") ? lanes() : null,
    partsUsed: ownParts,
    log: shown.has("log") ? { length: values.loglen, notation: values.notation, fps: values.fps } : null });
  for (const problem of problems) console.warn("cv_client overlay: " + problem);

  if (values["layout-file"]) {
    // Only a file of this receiver's: a page of another site is not read.
    const url = new URL(values["layout-file"], location.href);
    if (url.origin === location.origin) {
      fetch(url).then((response) => (response.ok ? response.json() : Promise.reject(new Error(response.status))))
        .then((file) => {
          const read = readLayoutFile(file);
          if (!read) throw new Error("it holds no keys");
          drawnKeys = read.keys;
          panels = read.panels;
          legends.takeFromFile(read.legends);
          if (shown.has("bars")) state.lanes(lanes());
          structureChanged = true;
          markDirty();
        })
        .catch((problem) => {
          layoutProblem = `The layout file could not be read (${problem.message})`;
          console.warn("cv_client overlay: " + layoutProblem);
          markDirty();
        });
    } else {
      layoutProblem = "The layout file must be one of this receiver's";
    }
  }

  // skin=: the parts it has faces for drawn from its images; nothing drawn
  // until it is loaded or has failed (a receiver's own files, at once), so
  // that a browser source never shows the drawn pad first.
  let skin = null;
  let skinPending = Boolean(values.skin);
  let skinProblem = "";
  if (values.skin) {
    loadSkin(values.skin, location.href).then((loaded) => {
      skin = loaded.skin;
      if (loaded.problem) {
        skinProblem = `The skin ${values.skin} could not be used (${loaded.problem}): the drawn pads and board are shown`;
        console.warn("cv_client overlay: " + skinProblem);
      }
      skinPending = false;
      structureChanged = true;
      markDirty();
    });
  }

  function showError(text) {
    errorText = text;
    statusBox.classList.add("error");
    clearTimeout(errorTimer);
    errorTimer = setTimeout(() => { errorText = ""; statusBox.classList.remove("error"); markDirty(); }, 5000);
  }

  // What an event may change on screen, to redraw only when a shown part did:
  // an event of a part the page asked the stream for (the table says which
  // parts need it), but the pointer's moves only where the mouse is drawn.
  const PART_OF = { __proto__: null, key_pressed: "keyboard", key_released: "keyboard", mouse_pressed: "mouse",
    mouse_released: "mouse", mouse_moved: "mouse", mouse_dragged: "mouse", mouse_wheel: "mouse", mouse_motion: "mouse",
    gamepad_axis: "gamepad", gamepad_button_down: "gamepad", gamepad_button_up: "gamepad" };
  function shows(event) {
    if (!players.draws(event.client)) return false;
    const part = PART_OF[event.event];
    if (!part) return event.event !== "key_typed" && event.event !== "mouse_clicked";
    // The pointer's moves only where its dial shows them (mouse=motion shows the aim's own).
    if (event.event === "mouse_moved" || event.event === "mouse_dragged") return shown.has("mouse") && values.mouse !== "motion";
    if (event.event === "mouse_motion") return shown.has("mouse") && values.mouse === "motion";
    return wanted.has(part);
  }

  function take(events) {
    let visible = false;
    const now = performance.now();
    state.hear(events, now);
    for (const event of events) {
      if (event.event === "error") {  // the receiver skipped a client's message
        showError("The receiver skipped a message: " + event.text);
        visible = true;
        continue;
      }
      // A client not drawn changes nothing drawn, not even the structure.
      if (state.apply(event, now) && players.draws(event.client)) structureChanged = true;
      visible = visible || shows(event);
    }
    if (visible || structureChanged) markDirty();
  }

  // A browser source the streaming host hides draws nothing and holds no
  // stream; shown again, it asks for the state anew (the stream's hello).
  let hidden = false;

  function markDirty() {
    if (dirty || hidden) return;
    dirty = true;
    requestAnimationFrame(render);
  }

  // --- drawing ---------------------------------------------------------------

  let views = null;  // the elements of the drawn clients, one view each

  function draws(client, part) {
    if (!shown.has(part) || !ownParts) return shown.has(part);
    if (part === "gamepad") return client.pads.size > 0;
    return part === "mouse" ? client.used.mouse : client.used.keyboard;
  }

  // The elements of one client's parts, in parent.
  function buildParts(parent, client) {
    const view = { client };
    if (state.clients.size > 1 || values.client) {
      const name = element("span", "plate", element("div", "client-name", parent), client.name);
      name.title = client.name;
    }
    if (draws(client, "keyboard")) {
      view.keys = skin?.keyboard ? buildSkinKeyboard(parent, skin, skin.keyboard) : buildKeyboard(parent, drawnKeys, legends);
    }
    // With a pad, the mouse goes beside the pads, under the board: a frame in
    // which the pointer and a stick both move then redraws the two of them,
    // not the board between them.
    // Among several players, a keyboard's seat keeps room for a pad that may
    // wake later, so that its coming moves no seat.
    const padRoom = ownParts && shown.has("gamepad") && draws(client, "keyboard") && client.pads.size === 0;
    const mouseLast = (draws(client, "gamepad") && client.pads.size > 0) || padRoom;
    if (draws(client, "mouse") && !mouseLast) view.mouse = buildMouse(parent, values.mouse);
    if (padRoom) element("div", "pad kept", element("div", "pads", parent));
    if (draws(client, "gamepad")) {
      const pads = element("div", "pads", parent);
      view.pads = new Map([...client.pads].map(([id, pad], i) => {
        const face = skinFaceFor(skin, pad.kind);
        return [id, face ? buildSkinPad(pads, skin, face, pad, i + 1) : buildPad(pads, pad, i + 1)];
      }));
    }
    if (draws(client, "mouse") && mouseLast) view.mouse = buildMouse(parent, values.mouse);
    if (draws(client, "history")) view.history = element("div", "history", parent);
    if (shown.has("popups")) view.popups = element("div", "popups", parent);
    if (shown.has("log")) {
      view.log = element("div", "log " + (values.logdir === "up" ? "newest-first" : "newest-last"), parent);
      view.log.style.setProperty("--log-rows", String(values.loglen));
    }
    if (shown.has("bars")) view.bars = buildBars(parent, lanes(), values.dir, (key) => legends.keyLabel(key));
    if (values.counters !== "off") view.counters = element("div", "counters", parent);
    return view;
  }

  function build(drawn) {
    overlay.textContent = "";
    overlay.classList.toggle("players", players.several);
    views = [];
    if (!drawn.some(Boolean)) {
      element("div", "waiting", overlay, players.waiting());
      return;
    }
    for (const client of drawn) {
      if (!client) {  // an empty seat keeps its place in the grid
        element("div", "player vacant", overlay);
        views.push({ client: null });
        continue;
      }
      const panel = players.several ? element("div", "player", overlay) : overlay;
      if (players.several) panel.dataset.client = client.name;
      views.push(buildParts(panel, client));
    }
    if (panels) placePanels();
  }

  // A layout file's places for the panels: each part where it says (the
  // keyboard at the top left), and the page as large as what they cover.
  function placePanels() {
    overlay.classList.add("placed");
    const parts = { keyboard: overlay.querySelector(".keyboard"), mouse: overlay.querySelector(".mouse"),
      gamepad: overlay.querySelector(".pads"), history: overlay.querySelector(".history") };
    let width = 0, height = 0;
    for (const [part, node] of Object.entries(parts)) {
      if (!node) continue;
      const [x, y] = panels[part] || [0, 0];
      node.classList.add("panel");
      place(node, x + 0.3, y + 0.3);  // inside the page's padding
      width = Math.max(width, x + node.offsetWidth / fitting.unit());
      height = Math.max(height, y + node.offsetHeight / fitting.unit());
    }
    overlay.style.width = `calc(var(--u) * ${width.toFixed(3)} + var(--u) * 0.6)`;
    overlay.style.height = `calc(var(--u) * ${height.toFixed(3)} + var(--u) * 0.6)`;
  }

  let streamStatus = "";
  let againTimer = 0;
  function render() {
    dirty = false;
    if (skinPending || hidden) return;  // drawn once it is settled, or shown
    overlay.dataset.frames = (+overlay.dataset.frames || 0) + 1;  // frames drawn, for a look from outside
    const drawn = players.shown(state);
    if (structureChanged || !views || views.length !== drawn.length || views.some((v, i) => v.client !== drawn[i])) {
      structureChanged = false;
      build(drawn);
    }
    // Touched only when it changes: a text set again, even the same, is laid
    // out again, and the whole page with it.
    const said = [errorText || streamStatus, layoutProblem, skinProblem, cutProblem, ...problems].filter(Boolean);
    const status = said.join(" \u2014 ");
    if (statusBox.hidden !== !status) statusBox.hidden = !status;
    if (statusBox.textContent !== status) statusBox.textContent = status;
    const waiting = drawn.some(Boolean) ? "" : players.waiting().replace(/^W/, "w").replace(/\u2026$/, "");
    const title = ["cv_client overlay", ...said, waiting].filter(Boolean).join(" \u2014 ");
    if (document.title !== title) document.title = title;
    const now = performance.now();
    // Pop-ups, counters, flashes and fades move on with time: one timer, for the soonest.
    let again = null;
    const soon = (ms) => { if (ms !== null) again = again === null ? ms : Math.min(again, ms); };
    for (const view of views) update(view, now, soon);
    // The presses drawn in this frame count it; one still to be shown, or
    // one that went, wants the next frame. A client not drawn costs no frame:
    // its taps are let go.
    let tapping = false;
    for (const client of state.clients.values()) {
      if (drawn.includes(client)) tapping = settleTaps(client, now, hold) || tapping;
      else client.taps.clear();
    }
    if (tapping) soon(0);
    clearTimeout(againTimer);
    // The next frame at once (a tap to draw or to take away), or a timer for the soonest change.
    if (again === 0) markDirty();
    else againTimer = again === null ? 0 : setTimeout(markDirty, Math.max(16, again));
  }

  // The key bars' lanes.
  function lanes() {
    return laneKeys(values.keys, values["layout-file"] ? drawnKeys.map(([name]) => name) : null);
  }

  // One client's parts brought up to date.
  function update(view, now, soon) {
    const client = view.client;
    if (!client) return;
    if (view.bars) soon(drawBars(view.bars, client.bars, now, values.speed, fitting.unit()));
    if (view.keys) updateKeyboard(view.keys, client);
    if (view.mouse) soon(updateMouse(view.mouse, client, now, client.clock.nowExact(now), values.sensitivity,
      fitting.unit()));
    if (view.pads) {
      for (const [id, drawn] of view.pads) {
        const pad = client.pads.get(id);
        if (pad) soon(updatePad(drawn, pad, client, id, now, fitting.unit()));
      }
    }
    if (view.popups) soon(renderPopups(view.popups, client, now, stayMs));
    if (view.log && client.log)
      soon(renderLog(view.log, client.log, client.clock.nowExact(now), values.fps, values.logdir === "up"));
    if (view.counters) {
      soon(renderCounters(view.counters, view.keys, client, client.clock.nowExact(now),
        values.counters === "graph" ? values.graph : 0, fitting.unit()));
    }
    if (view.history) {
      // The newest chord of a key held is the one held; the ones before it were let go.
      const newest = new Map(client.history.map((chord, i) => [chord.key, i]));
      const chords = client.history.map((chord, i) =>
        [chord.text, newest.get(chord.key) === i && holds(client, "keys", chord.key)]);
      const texts = chords.map(([text, held]) => text + (held ? "\u2026" : "")).join("|");
      if (view.history.dataset.shown !== texts) {
        view.history.dataset.shown = texts;
        view.history.textContent = "";
        for (const [text, held] of chords) setClass(element("span", "chord", view.history, text), "held", held);
      }
    }
  }

  // --- the stream ------------------------------------------------------------

  const input = {
    open() {
      streamStatus = "";
      markDirty();
    },
    events: take,
    problem(why) {  // shown for a while; what the message held changes nothing
      showError("A message could not be read: " + why);
      markDirty();
    },
    close(retryMs, refusal) {
      // Nothing stays held while nothing can say it was let go.
      state.reset();
      structureChanged = true;
      statusBox.classList.remove("error");
      errorText = "";
      streamStatus = refusal === "token" ? tokenProblem(Boolean(values.token))
        : `The receiver went away; connecting again in ${(retryMs / 1000).toFixed(1)} s`;
      markDirty();
    },
  };
  markDirty();
  if (values.demo) {
    playDemo(input, { lanes: shown.has("bars") ? lanes() : [], pad: wanted.has("gamepad") });
  } else {
    // The counters go on after a reload: a minute of actions, and the graph's seconds.
    const history = values.counters === "off" ? 0 : Math.max(60, values.counters === "graph" ? values.graph : 0);
    const stream = connect(streamUrl(location, partsWanted(values), values.token, values.reset, history), input,
      location.href, streamUrl(location, partsWanted(values), values.token, false, history));
    const see = (visible) => {
      if (visible === !hidden) return;
      hidden = !visible;
      if (hidden) {
        stream.pause();
        state.reset();
        structureChanged = true;
        return;
      }
      stream.resume();
      markDirty();
    };
    document.addEventListener("visibilitychange", () => see(document.visibilityState !== "hidden"));
    // OBS's browser source says when its source is shown or hidden in the scene.
    if (globalThis.obsstudio) globalThis.obsstudio.onVisibilityChange = (visible) => see(Boolean(visible));
  }
  return state;
}
