// The overlay page: the input of one capture client, live, from the
// receiver's /events stream. Nothing is drawn in a loop: each message marks
// the view dirty, and one animation frame redraws what changed, however
// many events came since.
"use strict";

const params = new URLSearchParams(location.search);
// mode=popups: the key pop-ups alone (show= may add parts to them).
const popupMode = params.get("mode") === "popups";
const shown = new Set((params.get("show") || (popupMode ? "" : "keyboard,mouse,gamepad,history")).split(","));
if (popupMode) shown.add("popups");
// scale= sizes the page by hand (1: a key 40 px wide); without it the page
// fits what it shows to the browser source, anchor= placing it (centre by
// default; top-left, top, top-right, left, right, bottom-left, bottom,
// bottom-right).
const scale = params.has("scale") ? Math.min(4, Math.max(0.25, parseFloat(params.get("scale")) || 1)) : null;
const wantedClient = params.get("client");
const ANCHORS = { __proto__: null, "top-left": ["flex-start", "flex-start"], top: ["center", "flex-start"],
  "top-right": ["flex-end", "flex-start"], left: ["flex-start", "center"], center: ["center", "center"],
  right: ["flex-end", "center"], "bottom-left": ["flex-start", "flex-end"], bottom: ["center", "flex-end"],
  "bottom-right": ["flex-end", "flex-end"] };
const anchor = ANCHORS[params.get("anchor")] || ANCHORS[scale ? "top-left" : "center"];
document.documentElement.style.setProperty("--u", 40 * (scale || 1) + "px");
if (!scale) document.documentElement.classList.add("fit");
document.documentElement.style.setProperty("--anchor-x", anchor[0]);
document.documentElement.style.setProperty("--anchor-y", anchor[1]);
if (params.get("theme") === "light") document.documentElement.classList.add("light");
if (COUNTERS) document.documentElement.classList.add("counting");
if (params.get("bg")) {
  const bg = params.get("bg");
  document.documentElement.style.background = /^[0-9a-fA-F]{3,8}$/.test(bg) ? "#" + bg : bg;
} else {
  // A transparent page is composited onto the stream: its status (waiting,
  // reconnecting, a skipped message) goes to the tab's title, never on screen.
  document.documentElement.classList.add("transparent");
}

// The boards' shapes and the layouts' legends are in boards.js.
const layout = LAYOUTS[(params.get("layout") || "us").toLowerCase()] || LAYOUTS.us;
const LAYOUT_LEGENDS = ownMap(ROWS.flatMap((names, r) => [...layout.rows[r]].map((legend, i) => [names[i], legend])));
// Legends learnt from what the user types (keys whose legend the records
// tell), over the layout's: a key's legend as the user's own layout has it.
const learnt = Object.create(null);

// The keypad's "." comes as either code, by platform and layout: one cap.
const SAME_CAP = { __proto__: null, KP_SEPARATOR: "KP_DECIMAL" };
// The key left of Z (ISO boards) has no code of its own on the wire: the
// client sends it as UNDEFINED with the symbol it types ('<', '>', '|' or
// '\' from X11 and the device source, Windows' VK_OEM_102).
const ISO_KEY_RAWCODES = new Set([0x3c, 0x3e, 0x7c, 0x5c, 0xa6, 0xe2]);
const LOCK_LEDS = { __proto__: null, NUM_LOCK: 1 << 13, CAPS_LOCK: 1 << 14, SCROLL_LOCK: 1 << 15 };
// Each key's own label, ANSI's where the boards differ.
const KEY_LABELS = ownMap([...fullBoard(true), ...fullBoard(false)].map(([name, label]) => [name, label]));
// What a key's cap says: the learnt legend, the layout's, or its own label.
function capLabel(name) {
  return learnt[name] || LAYOUT_LEGENDS[name] || KEY_LABELS[name] || "";
}
// Modifiers in the order a chord names them.
const MODIFIERS = [["Ctrl", ["CONTROL_L", "CONTROL_R"]], ["Shift", ["SHIFT_L", "SHIFT_R"]],
  ["Alt", ["ALT_L", "ALT_R"]], ["Win", ["META_L", "META_R"]]];
const MODIFIER_KEYS = new Set(MODIFIERS.flatMap(([, names]) => names));
// What the history calls the keys that have no cap, or whose cap says too
// little: as a keyboard's legend or its maker's manual would.
const READABLE = { __proto__: null,
  SPACE: "Space", ESCAPE: "Esc", BACK_QUOTE: "`", SECTION: "\u00a7", MISC: "Misc", CANCEL: "Cancel", HELP: "Help",
  PRINT_SCREEN: "Print Screen", SCROLL_LOCK: "Scroll Lock", PAGE_UP: "Page Up", PAGE_DOWN: "Page Down",
  NUM_LOCK: "Num Lock", KP_CLEAR: "Num Clear", KP_EQUALS: "Num =", KP_SEPARATOR: "Num .", KP_DECIMAL: "Num .",
  KP_ENTER: "Num Enter", CONTEXT_MENU: "Menu", FUNCTION: "Fn", CHANGE_INPUT_SOURCE: "Input Source",
  POWER: "Power", SLEEP: "Sleep", MEDIA_PLAY: "Play/Pause", MEDIA_STOP: "Stop", MEDIA_PREVIOUS: "Previous Track",
  MEDIA_NEXT: "Next Track", MEDIA_SELECT: "Media", MEDIA_EJECT: "Eject", VOLUME_MUTE: "Mute",
  VOLUME_DOWN: "Volume Down", VOLUME_UP: "Volume Up", APP_1: "App 1", APP_2: "App 2", APP_3: "App 3",
  APP_4: "App 4", APP_BROWSER: "Browser", APP_CALCULATOR: "Calculator", APP_MAIL: "Mail",
  BROWSER_SEARCH: "Search", BROWSER_HOME: "Web Home", BROWSER_BACK: "Back", BROWSER_FORWARD: "Forward",
  BROWSER_STOP: "Web Stop", BROWSER_REFRESH: "Refresh", BROWSER_FAVORITES: "Favourites",
  KATAKANA_HIRAGANA: "\u304b\u306a", KATAKANA: "\u30ab\u30bf\u30ab\u30ca", HIRAGANA: "\u3072\u3089\u304c\u306a",
  KANA: "Kana", JUNJA: "Junja", FINAL: "Final", HANJA: "Hanja", ACCEPT: "Accept", CONVERT: "\u5909\u63db",
  NONCONVERT: "\u7121\u5909\u63db", IME_ON: "IME On", IME_OFF: "IME Off", MODE_CHANGE: "Mode",
  PROCESS: "Process", ALPHANUMERIC: "\u82f1\u6570", UNDERSCORE: "_", YEN: "\u00a5", JP_COMMA: "Num ,",
  BACKSPACE: "Backspace", CAPS_LOCK: "Caps Lock", SHIFT_L: "Shift", SHIFT_R: "Shift", CONTROL_L: "Ctrl",
  CONTROL_R: "Ctrl", ALT_L: "Alt", META_L: "Win", META_R: "Win", INSERT: "Insert",
  DELETE: "Delete", UP: "\u2191", DOWN: "\u2193", LEFT: "\u2190", RIGHT: "\u2192",
};
function keyLabel(name) {
  if (learnt[name] || LAYOUT_LEGENDS[name]) return capLabel(name);
  if (READABLE[name]) return READABLE[name];
  const label = KEY_LABELS[name];
  if (name && name.startsWith("KP_")) return "Num " + (label || name.slice(3));
  return label || (name || "?").replace(/_/g, " ");
}

// The gamepads' layouts are in pads.js.

// --- what the events say -------------------------------------------------

// A client is a name; several connections may share one (keyboard and
// mouse from one process, pads from another, or a restarted client beside
// its old connection): each holds its own keys, buttons and pads, and the
// page draws what any of them holds.
const clients = new Map();  // name -> its state
let lastSpoke = null;
let dirty = false;
let structureChanged = true;
let errorText = "";
let errorTimer = 0;

function clientState(name) {
  let client = clients.get(name);
  if (!client) {
    client = { name, connections: new Map(), mask: 0, wheel: {}, motion: { x: 0, y: 0 },
      last: null, pads: new Map(), history: [] };
    clients.set(name, client);
    structureChanged = true;
  }
  return client;
}

// The receiver's number for the connection an event came over; null from a
// receiver that names none.
function connectionId(event) {
  return typeof event.connection === "number" ? event.connection : null;
}

// What one connection of a client holds (a connection named by no number
// counts as 0).
function connectionOf(client, event) {
  const id = connectionId(event) ?? 0;
  let connection = client.connections.get(id);
  if (!connection) {
    connection = { id, keys: new Set(), buttons: new Set() };
    client.connections.set(id, connection);
  }
  return connection;
}

// Whether any connection of the client holds it (kind: "keys" or "buttons").
function holds(client, kind, value) {
  for (const connection of client.connections.values()) if (connection[kind].has(value)) return true;
  return false;
}

// Pads are numbered by the process that has them: two connections may both have a pad 7.
function padKey(event, id) {
  return (connectionId(event) ?? 0) + "/" + id;
}

function addPad(client, id, descriptor) {
  if (client.pads.has(id)) return;
  client.pads.set(id, { descriptor, kind: padKind(descriptor), paddles: padHasPaddles(descriptor),
    axes: [0, 0, 0, 0, 0, 0], buttons: new Set() });
  structureChanged = true;
}

// A pad's button pressed or let go. A paddle used shows that the pad has
// them: they are drawn from then on.
function padButton(pad, button, down) {
  pad.buttons[down ? "add" : "delete"](button);
  if (button >= 16 && button <= 19 && !pad.paddles) {
    pad.paddles = true;
    structureChanged = true;
  }
}

// A pad's axis moved (SDL's six: the sticks' x and y, then the triggers).
function padAxis(pad, axis, value) {
  if (axis >= 0 && axis < 6) pad.axes[axis] = value;
}

// The modifiers held, in the order a chord names them.
function heldModifiers(client) {
  return MODIFIERS.filter(([, names]) => names.some((n) => holds(client, "keys", n))).map(([label]) => label);
}

const MOUSE_BUTTONS = { __proto__: null, 1: "Left click", 2: "Right click", 3: "Middle click", 4: "Mouse 4", 5: "Mouse 5" };
const WHEEL_BADGES = { __proto__: null, up: "Wheel \u2191", down: "Wheel \u2193", left: "Wheel \u2190", right: "Wheel \u2192" };

function pushChord(client, text, key) {
  client.history.push({ text, key });
  if (client.history.length > 8) client.history.shift();
}

const FLASH_MS = 160;
function flash(client, which) {
  client.wheel[which] = performance.now() + FLASH_MS;
  setTimeout(markDirty, FLASH_MS + 5);
}

function showError(text) {
  errorText = text;
  statusBox.classList.add("error");
  clearTimeout(errorTimer);
  errorTimer = setTimeout(() => { errorText = ""; statusBox.classList.remove("error"); markDirty(); }, 5000);
}

// What an event may change on screen, to redraw only when a shown part did.
const PART_OF = { __proto__: null, key_pressed: "keyboard", key_released: "keyboard", mouse_pressed: "mouse",
  mouse_released: "mouse", mouse_moved: "mouse", mouse_dragged: "mouse", mouse_wheel: "mouse",
  gamepad_axis: "gamepad", gamepad_button_down: "gamepad", gamepad_button_up: "gamepad" };
function shows(event) {
  if (!drawsClient(event.client)) return false;
  const part = PART_OF[event.event];
  if (!part) return event.event !== "key_typed" && event.event !== "mouse_clicked";
  if (part === "keyboard") return shown.has("keyboard") || shown.has("history") || shown.has("popups") || COUNTERS;
  if (part === "mouse" && event.event !== "mouse_moved" && event.event !== "mouse_dragged")
    return shown.has("mouse") || shown.has("popups") || COUNTERS;
  return shown.has(part);
}

function apply(event) {
  if (event.event === "error") {  // the receiver skipped a client's message
    showError("The receiver skipped a message: " + event.text);
    return;
  }
  if (SAME_CAP[event.key]) event.key = SAME_CAP[event.key];
  if (event.key === "UNDEFINED" && ISO_KEY_RAWCODES.has(event.rawcode)) event.key = "LESSER_GREATER";
  if (event.event === "bye" && !clients.has(event.client)) return;
  const client = clientState(event.client);
  if (event.event !== "bye") lastSpoke = event.client;
  switch (event.event) {
    case "hello": {  // a connection, with what it holds when the page comes
      const connection = connectionOf(client, event);
      for (const pad of event.pads || []) {
        const key = padKey(event, pad.id);
        addPad(client, key, pad.descriptor);
        // What it holds and where its sticks and triggers are, from a
        // receiver that says so.
        const drawn = client.pads.get(key);
        for (const button of Array.isArray(pad.buttons) ? pad.buttons : []) padButton(drawn, button, true);
        for (const [axis, value] of Object.entries(typeof pad.axes === "object" && pad.axes ? pad.axes : {}))
          if (typeof value === "number") padAxis(drawn, +axis, value);
      }
      for (const key of event.keys || []) connection.keys.add(key);
      for (const button of event.buttons || []) connection.buttons.add(button);
      if (typeof event.mask === "number") client.mask = event.mask;  // the lock lights, at once
      break;
    }
    case "bye": {  // one connection went; the client goes with its last
      const gone = connectionId(event);
      if (gone !== null) client.connections.delete(gone);
      for (const key of [...client.pads.keys()])
        if (gone === null || key.startsWith(gone + "/")) client.pads.delete(key);
      if (gone === null || client.connections.size === 0) {
        clients.delete(event.client);
        if (lastSpoke === event.client) lastSpoke = [...clients.keys()].pop() || null;
      }
      structureChanged = true;
      break;
    }
    case "key_pressed": {
      client.mask = event.mask;
      const connection = connectionOf(client, event);
      if (connection.keys.has(event.key)) break;  // auto-repeat
      connection.keys.add(event.key);
      learnFromPress(client, event);
      countPress(client, event.key, performance.now());
      if (MODIFIER_KEYS.has(event.key)) { client.modifierAlone = event.key; break; }
      client.modifierAlone = null;
      const chord = [...heldModifiers(client), keyLabel(event.key)].join("+");
      pushChord(client, chord, event.key);
      popupPress(client, chord, event.key, performance.now());
      break;
    }
    case "key_released":
      client.mask = event.mask;
      connectionOf(client, event).keys.delete(event.key);
      if (client.modifierAlone === event.key) {
        pushChord(client, keyLabel(event.key), event.key);
        popupPress(client, keyLabel(event.key), null, performance.now());
      }
      client.modifierAlone = null;
      popupRelease(client, event.key, performance.now());
      break;
    case "key_typed": learnFromTyped(client, event); break;
    case "mouse_pressed": {
      const buttons = connectionOf(client, event).buttons;
      client.mask = event.mask;
      if (buttons.has(event.button)) break;
      buttons.add(event.button);
      countPress(client, null, performance.now());
      const name = MOUSE_BUTTONS[event.button] || `Mouse ${event.button}`;
      popupPress(client, [...heldModifiers(client), name].join("+"), "mouse:" + event.button, performance.now());
      client.modifierAlone = null;
      break;
    }
    case "mouse_released":
      connectionOf(client, event).buttons.delete(event.button);
      client.mask = event.mask;
      popupRelease(client, "mouse:" + event.button, performance.now());
      break;
    case "mouse_clicked": break;
    case "mouse_moved":
    case "mouse_dragged":
      if (client.last) {
        client.motion.x = client.motion.x * 0.7 + (event.x - client.last.x);
        client.motion.y = client.motion.y * 0.7 + (event.y - client.last.y);
        client.motionAt = performance.now();
        decayLater();
      }
      client.last = { x: event.x, y: event.y };
      break;
    case "mouse_wheel": {
      const which = event.direction === 4 ? (event.rotation < 0 ? "left" : "right") : (event.rotation < 0 ? "up" : "down");
      flash(client, which);
      popupPress(client, WHEEL_BADGES[which], null, performance.now());
      break;
    }
    case "gamepad_added": addPad(client, padKey(event, event.id), event.descriptor || ""); break;
    case "gamepad_removed":
      if (client.pads.delete(padKey(event, event.id))) structureChanged = true;
      break;
    case "gamepad_axis": {
      const pad = client.pads.get(padKey(event, event.id));
      if (pad) padAxis(pad, event.axis, event.value);
      break;
    }
    case "gamepad_button_down":
    case "gamepad_button_up": {
      const pad = client.pads.get(padKey(event, event.id));
      if (pad) padButton(pad, event.button, event.event === "gamepad_button_down");
      break;
    }
    default: break;  // kinds of a later receiver
  }
}

// --- legends learnt as the user types ---------------------------------------

const LEGEND_KEYS = new Set(ROWS.flat());
// X11's dead keys (the keysym in rawcode) by their base symbols.
const DEAD_KEYS = { __proto__: null, 0xfe50: "`", 0xfe51: "\u00b4", 0xfe52: "^", 0xfe53: "~", 0xfe54: "\u00af", 0xfe55: "\u02d8",
  0xfe56: "\u02d9", 0xfe57: "\u00a8", 0xfe58: "\u00b0", 0xfe59: "\u02dd", 0xfe5a: "\u02c7", 0xfe5b: "\u00b8",
  0xfe5c: "\u02db" };
const MODIFIER_MASK = 0xff;  // Shift, Ctrl, Win, Alt, left and right: a typed character then says nothing

function learn(name, legend) {
  const now = capLabel(name);
  if (now.toLowerCase() === legend.toLowerCase()) return;  // the layout's (its case too)
  learnt[name] = legend;
  structureChanged = true;
}

// A legend key pressed alone (nothing else held: no Shift, no AltGr, which
// X11 may not put in the mask): a dead key says its symbol now; another
// waits for its typed character. After a dead key (a press that typed
// nothing), the next character is a composed one and says nothing of its key.
function learnFromPress(client, event) {
  if (!LEGEND_KEYS.has(event.key)) return;
  let alone = (event.mask & MODIFIER_MASK) === 0;
  for (const connection of client.connections.values())
    for (const key of connection.keys) if (key !== event.key) alone = false;
  const afterDead = client.typing ? !client.typing.typed : false;
  const dead = DEAD_KEYS[event.rawcode];
  client.typing = { key: event.key, plain: alone && !afterDead && !dead, typed: false };
  if (dead && alone) learn(event.key, dead);
}

function learnFromTyped(client, event) {
  const typing = client.typing;
  if (!typing || typing.typed) return;
  typing.typed = true;
  const code = event.keychar;
  if (!typing.plain || typeof code !== "number" || code <= 0x20 || (code >= 0x7f && code < 0xa0)) return;
  const character = String.fromCharCode(code);
  const upper = character.toUpperCase();
  learn(typing.key, upper.length === 1 ? upper : character);
}

// The motion dial fades once the pointer rests: one timer, however many moves.
let decayTimer = 0;
function decayLater() {
  if (decayTimer) return;
  decayTimer = setTimeout(() => { decayTimer = 0; markDirty(); }, 250);
}

function markDirty() {
  if (dirty) return;
  dirty = true;
  requestAnimationFrame(render);
}

// --- drawing ---------------------------------------------------------------

const overlay = document.getElementById("overlay");
const statusBox = document.getElementById("status");
let views = null;  // the elements of the drawn clients, one view each

function element(tag, className, parent, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  if (parent) parent.appendChild(node);
  return node;
}

function place(node, x, y, width, height) {
  node.style.left = `calc(var(--u) * ${x})`;
  node.style.top = `calc(var(--u) * ${y})`;
  if (width !== undefined) node.style.width = `calc(var(--u) * ${width} - var(--gap))`;
  if (height !== undefined) node.style.height = `calc(var(--u) * ${height} - var(--gap))`;
}

const boardWords = (params.get("board") || "full").toLowerCase().split("-");
const boardSize = boardWords.find((word) => BOARDS[word]) || "full";
const boardIso = boardWords.includes("iso") || (!boardWords.includes("ansi") && params.has("layout") && layout.iso);
function boardKeys() {
  const keep = BOARDS[boardSize];
  const source = boardSize === "75" ? compactBoard(boardIso) : fullBoard(boardIso);
  const keys = source.filter(([name, , x, y]) => keep(x, y, name)).map((key) => [...key]);
  // The cluster's space bar ends where its B does.
  if (boardSize === "wasd") for (const key of keys) if (key[0] === "SPACE") key[4] = 3.5;
  const left = Math.min(...keys.map((k) => k[2])), top = Math.min(...keys.map((k) => k[3]));
  for (const key of keys) {
    key[2] -= left;
    key[3] -= top;
  }
  return keys;
}
let BOARD_KEYS = boardKeys();

// layout-file=: a board of the user's own, a JSON file the receiver serves
// (from --overlay-dir): {"keys": [{"name", "legend", "x", "y", "width",
// "height", "shape": "iso-enter" or none}], and optionally "mouse", "gamepad", "history": {"x", "y"}},
// all in units of one key. Until it has come, and if it cannot be read, the
// built-in board is drawn; a file that cannot be read is said in the title.
let panels = null;
let layoutProblem = "";  // said until the page is loaded again
// The board of a layout file, checked: keys with a name and a place, sizes
// within reason; null for a file that says nothing usable.
function layoutFromFile(file) {
  if (typeof file !== "object" || file === null || !Array.isArray(file.keys)) return null;
  const number = (value, fallback, low, high) =>
    typeof value === "number" && Number.isFinite(value) && value >= low && value <= high ? value : fallback;
  const keys = [];
  for (const key of file.keys.slice(0, 512)) {
    if (typeof key !== "object" || key === null || typeof key.name !== "string") continue;
    const x = number(key.x, null, 0, 100), y = number(key.y, null, 0, 100);
    if (x === null || y === null) continue;
    keys.push([key.name, "", x, y, number(key.width, 1, 0.25, 20), number(key.height, 1, 0.25, 10),
      key.shape === "iso-enter" ? key.shape : undefined]);
    if (typeof key.legend === "string") learntFromFile[key.name] = key.legend.slice(0, 24);
  }
  const placed = Object.create(null);
  for (const part of ["mouse", "gamepad", "history"]) {
    const at = file[part];
    if (typeof at === "object" && at !== null) placed[part] = [number(at.x, 0, 0, 100), number(at.y, 0, 0, 100)];
  }
  return { keys, panels: Object.keys(placed).length ? placed : null };
}
const learntFromFile = Object.create(null);
if (params.has("layout-file")) {
  // Only a file of this receiver's: a page of another site is not read.
  const url = new URL(params.get("layout-file"), location.href);
  if (url.origin === location.origin) {
    fetch(url).then((response) => (response.ok ? response.json() : Promise.reject(new Error(response.status))))
      .then((file) => {
        const board = layoutFromFile(file);
        if (!board) throw new Error("it holds no keys");
        BOARD_KEYS = board.keys;
        panels = board.panels;
        Object.assign(LAYOUT_LEGENDS, learntFromFile);
        structureChanged = true;
        markDirty();
      })
      .catch((problem) => {
        layoutProblem = `The layout file could not be read (${problem.message})`;
        markDirty();
      });
  } else {
    layoutProblem = "The layout file must be one of this receiver's";
  }
}

function buildKeyboard(parent) {
  const board = element("div", "keyboard", parent);
  board.style.width = `calc(var(--u) * ${Math.max(...BOARD_KEYS.map((k) => k[2] + k[4]))})`;
  board.style.height = `calc(var(--u) * ${Math.max(...BOARD_KEYS.map((k) => k[3] + k[5]))})`;
  const keys = new Map();
  for (const [name, , x, y, width, height, shape] of BOARD_KEYS) {
    // One label size per key width: a word on a key narrower than 2 units
    // is set small, every such key alike; one character keeps the full size.
    const label = capLabel(name);
    const key = element("div", [...label].length > 1 && width < 2 ? "key small" : "key", board, label);
    if (shape) key.classList.add(shape);
    key.dataset.key = name;
    place(key, x, y, width, height);
    if (LOCK_LEDS[name]) key.led = element("span", "led", key);
    keys.set(name, key);
  }
  return keys;
}

function buildMouse(parent) {
  const mouse = element("div", "mouse", parent);
  const body = element("div", "body", mouse);
  const parts = {
    buttons: { 1: element("div", "btn left", body), 2: element("div", "btn right", body),
      3: element("div", "btn middle", body), 4: element("div", "side b4", mouse), 5: element("div", "side b5", mouse) },
    wheel: { up: element("div", "wheel up", body), down: element("div", "wheel down", body),
      left: element("div", "hwheel left", body), right: element("div", "hwheel right", body) },
  };
  const dial = element("div", "dial", body);
  parts.needle = element("div", "needle", dial);
  return parts;
}

// client=a,b (or client=*): each listed client (every client) in a panel of
// its own, with its name; one page per player works as well (client=a).
const playerList = wantedClient && (wantedClient === "*" || wantedClient.includes(","))
  ? (wantedClient === "*" ? null : wantedClient.split(",").filter(Boolean)) : undefined;
const severalPlayers = playerList !== undefined;

// The clients drawn now, in order.
function shownClients() {
  if (!severalPlayers) {
    const client = clients.get(wantedClient || lastSpoke);
    return client ? [client] : [];
  }
  const names = playerList || [...clients.keys()].sort();
  return names.map((name) => clients.get(name)).filter(Boolean);
}

// Whether an event's client is one drawn (or, without client=, may become it).
function drawsClient(name) {
  if (!wantedClient) return true;
  if (!severalPlayers) return name === wantedClient;
  return playerList === null || playerList.includes(name);
}

// The elements of one client's parts, in parent.
function buildParts(parent, client) {
  const view = { client };
  if (clients.size > 1 || wantedClient) element("div", "client-name", parent, client.name);
  if (shown.has("keyboard")) view.keys = buildKeyboard(parent);
  if (shown.has("mouse")) view.mouse = buildMouse(parent);
  if (shown.has("gamepad")) {
    const pads = element("div", "pads", parent);
    view.pads = new Map([...client.pads].map(([id, pad], i) => [id, buildPad(pads, pad, i + 1)]));
  }
  if (shown.has("history")) view.history = element("div", "history", parent);
  if (shown.has("popups")) view.popups = element("div", "popups", parent);
  if (COUNTERS) view.counters = element("div", "counters", parent);
  return view;
}

function build(drawn) {
  overlay.textContent = "";
  overlay.classList.toggle("players", severalPlayers);
  views = [];
  if (!drawn.length) {
    element("div", "waiting", overlay, wantedClient && wantedClient !== "*" ? `Waiting for ${wantedClient}\u2026` : "Waiting for a client\u2026");
    return;
  }
  for (const client of drawn) {
    const panel = severalPlayers ? element("div", "player", overlay) : overlay;
    if (severalPlayers) panel.dataset.client = client.name;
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
    width = Math.max(width, x + node.offsetWidth / unitPx);
    height = Math.max(height, y + node.offsetHeight / unitPx);
  }
  overlay.style.width = `calc(var(--u) * ${width.toFixed(3)} + var(--u) * 0.6)`;
  overlay.style.height = `calc(var(--u) * ${height.toFixed(3)} + var(--u) * 0.6)`;
}

// The page's size follows the browser source: every length is in units of
// --u, so the drawn parts keep their shape at any unit, and the unit is the
// largest at which they fit the viewport. Measured again when the parts or
// the viewport change size (a pad comes, the history wraps).
let unitPx = 40 * (scale || 1);
// The largest unit at which the parts fit, laid out as they are now.
function fittingUnit() {
  const width = overlay.offsetWidth / unitPx, height = overlay.offsetHeight / unitPx;
  // A little room for the borders, which stay one pixel at any unit.
  return width && height ? Math.min(innerWidth / width, innerHeight / height) * 0.985 : 0;
}
// Two arrangements are tried, the parts wrapped under a keyboard's width
// or all in one row (a wide, low source), and the one drawn larger kept.
function fit() {
  if (scale) return;
  const wasRow = overlay.classList.contains("one-row");
  overlay.classList.toggle("one-row", false);
  const stacked = fittingUnit();
  overlay.classList.toggle("one-row", true);
  const row = fittingUnit();
  const oneRow = row > stacked * 1.02 || (wasRow && row >= stacked);
  overlay.classList.toggle("one-row", oneRow);
  const unit = Math.max(2, oneRow ? row : stacked);
  // The borders stay one pixel and the boxes whole pixels at any unit, so the
  // parts' size in units moves a little with the unit, and a unit a hair
  // larger or smaller may be asked for at every measurement, back and forth:
  // each change a new layout and paint of the whole page, with no input. The
  // unit drawn is kept while the parts fit in it and the new one would be
  // less than 1 % larger.
  const fits = overlay.offsetWidth <= innerWidth && overlay.offsetHeight <= innerHeight;
  if (fits && unit < unitPx * 1.01) return;
  unitPx = unit;
  document.documentElement.style.setProperty("--u", unit.toFixed(3) + "px");
  markDirty();  // what is placed in pixels (the sticks' dots) follows
}
new ResizeObserver(fit).observe(overlay);
addEventListener("resize", fit);

function setClass(node, cls, on) {
  if (node.classList.contains(cls) !== on) node.classList.toggle(cls, on);
}

let popupTimer = 0;
function render() {
  dirty = false;
  overlay.dataset.frames = (+overlay.dataset.frames || 0) + 1;  // frames drawn, for a look from outside
  const drawn = shownClients();
  if (structureChanged || !views || views.length !== drawn.length || views.some((v, i) => v.client !== drawn[i])) {
    structureChanged = false;
    build(drawn);
  }
  // Touched only when it changes: a text set again, even the same, is laid
  // out again, and the whole page with it.
  const status = errorText || layoutProblem;
  if (statusBox.hidden !== !status) statusBox.hidden = !status;
  if (statusBox.textContent !== status) statusBox.textContent = status;
  const waiting = drawn.length ? "" : wantedClient && wantedClient !== "*" ? `waiting for ${wantedClient}` : "waiting for a client";
  const title = ["cv_client overlay", errorText, layoutProblem, waiting].filter(Boolean).join(" \u2014 ");
  if (document.title !== title) document.title = title;
  const now = performance.now();
  // Pop-ups and counters move on with time: one timer, for the soonest.
  let again = null;
  const soon = (ms) => { if (ms !== null) again = again === null ? ms : Math.min(again, ms); };
  for (const view of views) update(view, now, soon);
  clearTimeout(popupTimer);
  popupTimer = again === null ? 0 : setTimeout(markDirty, Math.max(16, again));
}

// One client's parts brought up to date.
function update(view, now, soon) {
  const client = view.client;
  if (view.keys) {
    for (const [name, key] of view.keys) {
      setClass(key, "down", holds(client, "keys", name));
      if (key.led) setClass(key.led, "on", (client.mask & LOCK_LEDS[name]) !== 0);
    }
  }
  if (view.mouse) {
    for (const [button, node] of Object.entries(view.mouse.buttons)) setClass(node, "down", holds(client, "buttons", +button));
    for (const [which, node] of Object.entries(view.mouse.wheel)) setClass(node, "flash", (client.wheel[which] || 0) > now);
    const fresh = client.motionAt && now - client.motionAt < 240;
    if (fresh) decayLater();
    // The needle is drawn full length and scaled: a transform alone, which
    // the browser moves without laying out or painting the page again.
    const length = fresh ? Math.min(1, Math.hypot(client.motion.x, client.motion.y) / 36) : 0;
    const transform = `rotate(${Math.atan2(client.motion.y, client.motion.x).toFixed(2)}rad) scaleX(${length.toFixed(2)})`;
    const needle = view.mouse.needle;
    if (needle.style.transform !== transform) needle.style.transform = transform;
    if (!fresh) client.motion = { x: 0, y: 0 };
  }
  if (view.pads) {
    for (const [id, drawn] of view.pads) {
      const pad = client.pads.get(id);
      if (!pad) continue;
      for (const [button, node] of Object.entries(drawn.buttons)) setClass(node, "down", pad.buttons.has(+button));
      for (const [i, fill] of drawn.triggers.entries()) {
        const width = Math.max(0, pad.axes[4 + i]) / 327.67 + "%";
        if (fill.style.width !== width) fill.style.width = width;
        setClass(fill.bar, "down", pad.axes[4 + i] > 16384);
      }
      for (const [i, stick] of drawn.sticks.entries()) {
        soon(drawStick(stick, pad.axes[2 * i], pad.axes[2 * i + 1], now));
        setClass(stick.ring, "down", pad.buttons.has(7 + i));
      }
    }
  }
  if (view.popups) soon(renderPopups(view.popups, client, now));
  if (view.counters) soon(renderCounters(view.counters, view.keys, client, now));
  if (view.history) {
    const texts = client.history.map((c) => c.text + (holds(client, "keys", c.key) ? "\u2026" : "")).join("|");
    if (view.history.dataset.shown !== texts) {
      view.history.dataset.shown = texts;
      view.history.textContent = "";
      for (const chord of client.history)
        setClass(element("span", "chord", view.history, chord.text), "held", holds(client, "keys", chord.key));
    }
  }
}

// --- the stream ------------------------------------------------------------

let retryMs = 500;
// A receiver reached from another machine wants its token: the page's own
// token= is passed on to the stream.
// The page asks only for the events of the parts it shows: the receiver
// then sends it nothing for the others (mouse moves to a keyboard page).
const wantedParts = [["keyboard", shown.has("keyboard") || shown.has("history") || shown.has("popups") || COUNTERS],
  ["mouse", shown.has("mouse") || shown.has("popups") || COUNTERS],
  ["gamepad", shown.has("gamepad")]].filter(([, wanted]) => wanted).map(([part]) => part);
const streamUrl = `${location.protocol === "https:" ? "wss" : "ws"}://${location.host}/events?parts=${wantedParts.join(",")}` +
  (params.has("token") ? `&token=${encodeURIComponent(params.get("token"))}` : "");
function connect() {
  const socket = new WebSocket(streamUrl);
  socket.onopen = () => {
    retryMs = 500;
    errorText = "";
    markDirty();
  };
  socket.onmessage = (message) => {
    let events;
    try {
      events = JSON.parse(message.data);
      if (!Array.isArray(events)) throw new Error("not a list of events");
      for (const event of events) {
        if (typeof event !== "object" || event === null || typeof event.event !== "string" ||
            typeof event.client !== "string")
          throw new Error("an event without its kind or client");
      }
    } catch (problem) {
      // Shown for a while; what the message held changes nothing.
      showError("A message could not be read: " + problem.message);
      markDirty();
      return;
    }
    let visible = false;
    for (const event of events) {
      // A client not drawn changes nothing drawn, not even the structure.
      const before = structureChanged;
      apply(event);
      if (!drawsClient(event.client)) structureChanged = before;
      visible = visible || shows(event);
    }
    if (visible || structureChanged) markDirty();
  };
  socket.onclose = () => {
    // Nothing stays held while nothing can say it was let go.
    clients.clear();
    structureChanged = true;
    statusBox.classList.remove("error");
    errorText = `The receiver went away; connecting again in ${(retryMs / 1000).toFixed(1)} s`;
    markDirty();
    setTimeout(connect, retryMs);
    retryMs = Math.min(retryMs * 2, 8000);
  };
}

markDirty();
connect();
