// What each client holds, as the receiver's events tell it: keys, mouse
// buttons, pads, lock lights, the last chords, its pop-ups, counts and key
// bars. The hello and the events applied; no DOM. A client is a name; several
// connections may share one (keyboard and mouse from one process, pads from
// another, or a restarted client beside its old connection): each holds its
// own keys, buttons and pads, and the page draws what any of them holds.
import { createBars } from "./bars.js";
import { createClock, newestOf, newestPadOf } from "./clock.js";
import { countPress } from "./counters.js";
import { createLog, numpadOf, padDirection } from "./log.js";
import { PADDLES, PAD_LAYOUTS, padHasPaddles, padKind } from "./pad_kinds.js";
import { popupPress, popupRelease } from "./popups.js";

// The keypad's "." comes as either code, by platform and layout: one cap.
const SAME_CAP = { __proto__: null, KP_SEPARATOR: "KP_DECIMAL" };
// The key left of Z (ISO boards) has no code of its own on the wire: the
// client sends it as UNDEFINED with the symbol it types ('<', '>', '|' or
// '\' from X11 and the device source, Windows' VK_OEM_102).
const ISO_KEY_RAWCODES = new Set([0x3c, 0x3e, 0x7c, 0x5c, 0xa6, 0xe2]);
// AltGr (ISO Level 3 Shift) and Mode_switch have no key code on the wire:
// the client sends them as UNDEFINED with their keysym as the raw code.
const ALT_GR_RAWCODES = new Set([0xfe03, 0xff7e]);
// Modifiers in the order a chord names them.
const MODIFIERS = [["Ctrl", ["CONTROL_L", "CONTROL_R"]], ["Shift", ["SHIFT_L", "SHIFT_R"]],
  ["Alt", ["ALT_L", "ALT_R"]], ["AltGr", ["ALT_GR"]], ["Win", ["META_L", "META_R"]]];
const MODIFIER_KEYS = new Set(MODIFIERS.flatMap(([, names]) => names));
const MOUSE_BUTTONS = { __proto__: null, 1: "Left click", 2: "Right click", 3: "Middle click", 4: "Mouse 4",
  5: "Mouse 5" };
const WHEEL_BADGES = { __proto__: null, up: "Wheel \u2191", down: "Wheel \u2193", left: "Wheel \u2190",
  right: "Wheel \u2192" };
const HISTORY_MAX = 8;
// The log's names for the mouse's buttons and a pad's.
const LOG_MOUSE = { __proto__: null, 1: "LMB", 2: "RMB", 3: "MMB", 4: "M4", 5: "M5" };

// A pad's button as its face says (A, \u2715, ZR), for the log.
function padButtonName(pad, button) {
  const layout = PAD_LAYOUTS[pad.kind] || PAD_LAYOUTS.generic;
  const named = { __proto__: null, 0: layout.face[0], 1: layout.face[1], 2: layout.face[2], 3: layout.face[3],
    4: layout.small[0], 5: layout.small[1], 6: layout.small[2], 7: "L3", 8: "R3", 9: (layout.shoulders || [])[0],
    10: (layout.shoulders || [])[1], 15: layout.misc, 20: "Touchpad" };
  return named[button] || PADDLES[button] || `B${button}`;
}
const FLASH_MS = 160;
/** How long the mouse's own motion stays in its trail (mouse=motion). */
export const AIM_MS = 400;

// The receiver's number for the connection an event came over; null from a
// receiver that names none.
function connectionId(event) {
  return typeof event.connection === "number" ? event.connection : null;
}

// Pads are numbered by the process that has them: two connections may both have a pad 7.
function padKey(event, id) {
  return (connectionId(event) ?? 0) + "/" + id;
}

/**
 * The name for a key the wire names UNDEFINED, from its raw code (on X11
 * and the input devices its keysym): AltGr, the ISO key, a character's key
 * as KEYSYM_<hex> (legends.js labels it); UNDEFINED when there is no raw code.
 */
export function undefinedKeyName(rawcode) {
  if (ALT_GR_RAWCODES.has(rawcode)) return "ALT_GR";
  if (ISO_KEY_RAWCODES.has(rawcode)) return "LESSER_GREATER";
  return typeof rawcode === "number" && rawcode > 0 ? "KEYSYM_" + rawcode.toString(16).toUpperCase() : "UNDEFINED";
}

/**
 * Presses are drawn for at least one painted frame however short they
 * were: a press is kept as a tap, by what it pressed ("key:W", "mouse:1",
 * "pad:<pad>:<button>"), until the page has drawn it. \returns whether the
 * tap is still to be shown, and how many presses it holds (two inside one
 * frame are two).
 */
export function tapOf(client, id) {
  return client.taps.get(id);
}

/**
 * After a frame was drawn at now: each tap drawn in it counts the frame, and
 * goes once it was drawn hold.frames frames and hold.ms milliseconds.
 * \returns whether the page must draw again (a tap went, or is still shown).
 */
export function settleTaps(client, now, hold) {
  let again = false;
  for (const [id, tap] of client.taps) {
    tap.frames += 1;
    const done = tap.frames >= hold.frames && now - tap.at >= hold.ms;
    if (done) client.taps.delete(id);
    // What is still held looks the same without its tap: no frame for it.
    again = again || !done || !tap.held();
  }
  return again;
}

/** Whether any connection of the client holds it (kind: "keys" or "buttons"). */
export function holds(client, kind, value) {
  for (const connection of client.connections.values()) if (connection[kind].has(value)) return true;
  return false;
}

const NO_CONTROLS = { dirs: Object.create(null), socd: "neutral", buttons: Object.create(null) };

/**
 * The numpad direction of a keyboard's stick: the directions held, oldest
 * first ("up", "down", "left", "right"), opposites resolved by socd:
 * neutral (both cancel), last (the last pressed wins) or up (up and down is
 * up, left and right neutral: the hitbox rule).
 */
export function stickDirection(held, socd = "neutral") {
  const axis = (minus, plus, upWins) => {
    const hasMinus = held.includes(minus), hasPlus = held.includes(plus);
    if (!hasMinus || !hasPlus) return hasPlus ? 1 : hasMinus ? -1 : 0;
    if (socd === "last") return held.lastIndexOf(plus) > held.lastIndexOf(minus) ? 1 : -1;
    return upWins ? -1 : 0;
  };
  return numpadOf(axis("left", "right", false), axis("up", "down", socd === "up"));
}

/**
 * The clients of one page. legends: the page's (legends.js), for the
 * chords' names and what typing teaches; stayMs: how long a released
 * pop-up stays; log: the input log's { length, notation, fps }, or null;
 * controls: which keys the log takes as a stick's directions (dirs: key ->
 * up/down/left/right), how opposites resolve (socd) and which keys are
 * buttons of what name (buttons: key -> label); bars: the key bars'
 * lanes' keys, or null (lanes(keys) changes them, each client's bars
 * begun anew); partsUsed: the page draws each client's parts as it uses
 * them (client.used), so a part first used changes the structure. apply(event, now) returns
 * whether what is drawn may have changed its structure (a client, a pad, a
 * paddle came or went).
 */
export function createState({ legends, stayMs = 1500, log = null, controls = NO_CONTROLS, bars = null,
  partsUsed = false }) {
  const clients = new Map();  // name -> its state
  const state = { clients, lastSpoke: null, hear, apply, reset, lanes };
  let laneKeys = bars;
  let structure = false;

  function clientOf(name) {
    let client = clients.get(name);
    if (!client) {
      client = { name, connections: new Map(), mask: 0, wheel: Object.create(null), motion: { x: 0, y: 0 },
        last: null, pads: new Map(), history: [], taps: new Map(), log: log ? createLog(log) : null,
        clock: createClock(), padClock: createClock(), stick: [], bars: laneKeys ? createBars(laneKeys) : null,
        aim: [], used: { keyboard: false, mouse: false } };
      clients.set(name, client);
      structure = true;
    }
    return client;
  }

  // A message heard at now, before its events are applied: each client's
  // clock hears its newest record.
  function hear(events, now) {
    for (const [name, newest] of newestOf(events)) clientOf(name).clock.hear(newest, now);
    for (const [name, newest] of newestPadOf(events)) clientOf(name).padClock.hear(newest, now);
  }

  // What one connection of a client holds (a connection named by no number counts as 0).
  function connectionOf(client, event) {
    const id = connectionId(event) ?? 0;
    let connection = client.connections.get(id);
    if (!connection) {
      connection = { id, keys: new Set(), buttons: new Set() };
      client.connections.set(id, connection);
    }
    return connection;
  }

  function addPad(client, id, descriptor) {
    if (client.pads.has(id)) return;
    client.pads.set(id, { descriptor, kind: padKind(descriptor), paddles: padHasPaddles(descriptor),
      axes: [0, 0, 0, 0, 0, 0], buttons: new Set() });
    structure = true;
  }

  // A press, kept until it is drawn (tapOf): two before a frame are two.
  // held() says whether what it pressed is held now.
  function tap(client, id, now, held) {
    const kept = client.taps.get(id);
    if (kept && kept.frames === 0) kept.count += 1;
    else client.taps.set(id, { count: 1, frames: 0, at: now, held });
  }

  // A pad's button pressed or let go. A paddle used shows that the pad has
  // them: they are drawn from then on.
  function padButton(pad, button, down) {
    pad.buttons[down ? "add" : "delete"](button);
    if (button >= 16 && button <= 19 && !pad.paddles) {
      pad.paddles = true;
      structure = true;
    }
  }

  // A pad's axis moved (SDL's six: the sticks' x and y, then the triggers).
  function padAxis(pad, axis, value) {
    if (axis >= 0 && axis < 6 && typeof value === "number") pad.axes[axis] = value;
  }

  // The modifiers held, in the order a chord names them.
  function heldModifiers(client) {
    return MODIFIERS.filter(([, names]) => names.some((n) => holds(client, "keys", n))).map(([label]) => label);
  }

  // A chord of the history: named as the caps are named when it is shown,
  // so that a legend learnt after it was pressed names it too.
  function pushChord(client, modifiers, key) {
    client.history.push({ key, get text() { return [...modifiers, legends.keyLabel(key)].join("+"); } });
    if (client.history.length > HISTORY_MAX) client.history.shift();
  }

  function hello(client, event, now) {  // a connection, with what it holds when the page comes
    const connection = connectionOf(client, event);
    for (const pad of Array.isArray(event.pads) ? event.pads : []) {
      if (typeof pad !== "object" || pad === null) continue;
      const key = padKey(event, pad.id);
      addPad(client, key, typeof pad.descriptor === "string" ? pad.descriptor : "");
      const drawn = client.pads.get(key);
      for (const button of Array.isArray(pad.buttons) ? pad.buttons : []) padButton(drawn, button, true);
      const axes = typeof pad.axes === "object" && pad.axes ? pad.axes : {};
      for (const axis of Object.keys(axes)) padAxis(drawn, +axis, axes[axis]);
    }
    for (const key of Array.isArray(event.keys) ? event.keys : []) connection.keys.add(key);
    for (const button of Array.isArray(event.buttons) ? event.buttons : []) connection.buttons.add(button);
    // What it has used before the page came: what it holds, and its totals.
    const totals = event.totals && typeof event.totals === "object" ? event.totals : {};
    const used = Array.isArray(event.used) ? event.used : [];
    if (used.includes("keyboard") || connection.keys.size || totals.presses > 0) use(client, "keyboard");
    if (used.includes("mouse") || connection.buttons.size || totals.clicks > 0) use(client, "mouse");
    if (typeof event.mask === "number") client.mask = event.mask;  // the lock lights, at once
    if (event.totals && typeof event.totals === "object" && !client.counts) {
      client.totals = event.totals;
      client.totalsAt = client.clock.nowExact(now);  // what its history ends with
    }
  }

  function bye(client, event) {  // one connection went; the client goes with its last
    const gone = connectionId(event);
    if (gone !== null) client.connections.delete(gone);
    for (const key of [...client.pads.keys()]) if (gone === null || key.startsWith(gone + "/")) client.pads.delete(key);
    if (gone === null || client.connections.size === 0) {
      clients.delete(event.client);
      if (state.lastSpoke === event.client) state.lastSpoke = [...clients.keys()].pop() || null;
    }
    structure = true;
  }

  // The key bars' lanes are keys: every client's bars begin anew in them.
  function lanes(keys) {
    laneKeys = keys;
    for (const client of clients.values()) client.bars = createBars(keys);
  }

  function keyPressed(client, event, now) {
    client.bars?.note(event.key, true, client.clock.at(event.time, now));  // a bar's own rule for a repeat
    client.mask = event.mask;
    const connection = connectionOf(client, event);
    if (connection.keys.has(event.key)) return;  // auto-repeat
    let othersHeld = false;
    for (const each of client.connections.values()) for (const key of each.keys) if (key !== event.key) othersHeld = true;
    connection.keys.add(event.key);
    const at = client.clock.at(event.time, now), t = client.clock.exact(event.time, now);
    tap(client, "key:" + event.key, at, () => holds(client, "keys", event.key));
    if (client.log) logKey(client, event.key, true, t);
    if (event.key === "ALT_GR") legends.sawAltGr();
    legends.learnFromPress(client, event, othersHeld);
    countPress(client, event.key, t);
    if (MODIFIER_KEYS.has(event.key)) {
      client.modifierAlone = event.key;
      return;
    }
    client.modifierAlone = null;
    const modifiers = heldModifiers(client);
    pushChord(client, modifiers, event.key);
    popupPress(client, [...modifiers, legends.keyLabel(event.key)].join("+"), event.key, at, stayMs);
  }

  function keyReleased(client, event, now) {
    client.bars?.note(event.key, false, client.clock.at(event.time, now));
    client.mask = event.mask;
    connectionOf(client, event).keys.delete(event.key);
    const at = client.clock.at(event.time, now), t = client.clock.exact(event.time, now);
    if (client.log) logKey(client, event.key, false, t);
    if (client.modifierAlone === event.key) {  // a modifier pressed and let go alone is a chord of its own
      pushChord(client, [], event.key);
      popupPress(client, legends.keyLabel(event.key), null, at, stayMs);
    }
    client.modifierAlone = null;
    popupRelease(client, event.key, at);
  }

  // A key in the log: a direction of the keyboard's stick (dirs=), a
  // button by its name (buttons=), or a key by its legend.
  function logKey(client, key, down, t) {
    const direction = controls.dirs[key];
    if (direction) {
      const held = client.stick.filter((each) => each !== direction);
      client.stick = down ? [...held, direction] : held;
      client.log.point(stickDirection(client.stick, controls.socd), t);
      return;
    }
    if (down) client.log.press("key:" + key, controls.buttons[key] || legends.keyLabel(key), t);
    else client.log.release("key:" + key, t);
  }

  // A part a client has used, from now on: where the panels draw the parts
  // their clients used (partsUsed), its panel is drawn anew.
  function use(client, part) {
    if (client.used[part]) return;
    client.used[part] = true;
    if (partsUsed) structure = true;
  }

  function apply(event, now) {
    structure = false;
    if (SAME_CAP[event.key]) event.key = SAME_CAP[event.key];
    if (event.key === "UNDEFINED") event.key = undefinedKeyName(event.rawcode);
    if (event.event === "bye" && !clients.has(event.client)) return false;
    const client = clientOf(event.client);
    if (event.event !== "bye") state.lastSpoke = event.client;
    if (event.event.startsWith("key_")) use(client, "keyboard");
    if (event.event.startsWith("mouse_")) use(client, "mouse");
    switch (event.event) {
      case "hello": hello(client, event, now); break;
      case "bye": bye(client, event); break;
      case "key_pressed": keyPressed(client, event, now); break;
      case "key_released": keyReleased(client, event, now); break;
      case "key_typed": legends.learnFromTyped(client, event); break;
      case "mouse_pressed": {
        const buttons = connectionOf(client, event).buttons;
        client.mask = event.mask;
        if (buttons.has(event.button)) break;
        buttons.add(event.button);
        const at = client.clock.at(event.time, now), t = client.clock.exact(event.time, now);
        tap(client, "mouse:" + event.button, at, () => holds(client, "buttons", event.button));
        if (client.log) client.log.press("mouse:" + event.button, LOG_MOUSE[event.button] || `M${event.button}`, t);
        countPress(client, null, t);
        const name = MOUSE_BUTTONS[event.button] || `Mouse ${event.button}`;
        popupPress(client, [...heldModifiers(client), name].join("+"), "mouse:" + event.button, at, stayMs);
        client.modifierAlone = null;
        break;
      }
      case "mouse_released":
        connectionOf(client, event).buttons.delete(event.button);
        client.mask = event.mask;
        if (client.log) client.log.release("mouse:" + event.button, client.clock.exact(event.time, now));
        popupRelease(client, "mouse:" + event.button, client.clock.at(event.time, now));
        break;
      case "mouse_moved":
      case "mouse_dragged":
        if (client.last) {
          client.motion.x = client.motion.x * 0.7 + (event.x - client.last.x);
          client.motion.y = client.motion.y * 0.7 + (event.y - client.last.y);
          client.motionAt = now;
        }
        client.last = { x: event.x, y: event.y };
        break;
      case "mouse_motion": {  // the mouse's own counts (the client's --raw-motion), kept a moment for the trail
        if (!Number.isFinite(event.dx) || !Number.isFinite(event.dy)) break;
        const t = client.clock.exact(event.time, now);
        client.aim.push({ t, dx: event.dx, dy: event.dy });
        while (client.aim.length && t - client.aim[0].t > AIM_MS) client.aim.shift();
        break;
      }
      case "mouse_wheel": {
        const which = event.direction === 4 ? (event.rotation < 0 ? "left" : "right")
          : (event.rotation < 0 ? "up" : "down");
        client.wheel[which] = now + FLASH_MS;
        if (client.log) {
          const t = client.clock.exact(event.time, now);
          client.log.press(undefined, WHEEL_BADGES[which], t).up = t;
        }
        popupPress(client, WHEEL_BADGES[which], null, now, stayMs);
        break;
      }
      case "gamepad_added": addPad(client, padKey(event, event.id), event.descriptor || ""); break;
      case "gamepad_removed":
        if (client.pads.delete(padKey(event, event.id))) structure = true;
        break;
      case "gamepad_axis": {
        const pad = client.pads.get(padKey(event, event.id));
        if (!pad) break;
        padAxis(pad, event.axis, event.value);
        if (client.log && (event.axis === 0 || event.axis === 1))
          client.log.point(padDirection(pad), client.padClock.exact(event.time, now));
        break;
      }
      case "gamepad_button_down":
      case "gamepad_button_up": {
        const key = padKey(event, event.id);
        const pad = client.pads.get(key);
        if (!pad) break;
        const down = event.event === "gamepad_button_down";
        const id = `pad:${key}:${event.button}`;
        const at = client.padClock.at(event.time, now), t = client.padClock.exact(event.time, now);
        if (down && !pad.buttons.has(event.button)) tap(client, id, at, () => pad.buttons.has(event.button));
        padButton(pad, event.button, down);
        if (client.log && event.button >= 11 && event.button <= 14) client.log.point(padDirection(pad), t);
        else if (client.log && down) client.log.press(id, padButtonName(pad, event.button), t);
        else if (client.log) client.log.release(id, t);
        break;
      }
      case "pace":  // a replay's: the speed it plays at, and whether it plays
        client.clock.pace(event.speed, event.playing, now);
        client.padClock.pace(event.speed, event.playing, now);
        break;
      default: break;  // mouse_clicked, and kinds of a later receiver
    }
    return structure;
  }

  // Nothing stays held while nothing can say it was let go (the stream closed).
  function reset() {
    clients.clear();
    state.lastSpoke = null;
  }

  return state;
}
