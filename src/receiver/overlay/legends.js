// What the caps and the history call the keys: the layout's legends, those
// learnt as the user types (a key pressed alone that types "z" is Z from
// then on), a layout file's, and each key's own label. No DOM.
import { LAYOUTS, ROWS, fullBoard, jisBoard, ownMap } from "./boards.js";

// Each key's own label, ANSI's where the boards differ.
const KEY_LABELS = ownMap([...jisBoard(), ...fullBoard(true), ...fullBoard(false)].map(([name, label]) => [name, label]));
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
  DELETE: "Delete", UP: "\u2191", DOWN: "\u2193", LEFT: "\u2190", RIGHT: "\u2192", ALT_GR: "AltGr",
};
const LEGEND_KEYS = new Set(ROWS.flat());
// X11's dead keys (the keysym in rawcode) by their base symbols.
const DEAD_KEYS = { __proto__: null, 0xfe50: "`", 0xfe51: "\u00b4", 0xfe52: "^", 0xfe53: "~", 0xfe54: "\u00af",
  0xfe55: "\u02d8", 0xfe56: "\u02d9", 0xfe57: "\u00a8", 0xfe58: "\u00b0", 0xfe59: "\u02dd", 0xfe5a: "\u02c7",
  0xfe5b: "\u00b8", 0xfe5c: "\u02db" };
const MODIFIER_MASK = 0xff;  // Shift, Ctrl, Win, Alt, left and right: a typed character then says nothing

/** The layout's record (LAYOUTS), us for a name it does not know. */
export function layoutOf(name) {
  return LAYOUTS[name] || LAYOUTS.us;
}

/**
 * The legends of a page for layout (a LAYOUTS name). onLearnt is called
 * when a cap's legend changes (the caps are drawn again). explicit: the
 * layout was asked for (layout=), and its legends win over what typing
 * would teach; otherwise what is typed is learnt, and follows a layout
 * switched while the client runs.
 */
export function createLegends(layout, onLearnt = () => {}, explicit = false) {
  const rows = layoutOf(layout).rows;
  const legends = ownMap(ROWS.flatMap((names, r) => [...rows[r]].map((legend, i) => [names[i], legend])));
  const learnt = Object.create(null);

  // The legend the user's layout gives the key (learnt or the layout's), if any.
  function legendOf(name) {
    return learnt[name] || legends[name] || "";
  }

  // What a key's cap says: the learnt legend, the layout's, or its own label.
  function capLabel(name) {
    return learnt[name] || legends[name] || KEY_LABELS[name] || "";
  }

  function keyLabel(name) {
    if (learnt[name] || legends[name]) return capLabel(name);
    // A key the wire could not name, by its keysym: a character's own, or its number.
    const keysym = /^KEYSYM_([0-9A-F]+)$/.exec(name || "");
    if (keysym) {
      const code = parseInt(keysym[1], 16);
      const printable = (code > 0x20 && code < 0x7f) || (code > 0xa0 && code <= 0xff);
      return printable ? String.fromCharCode(code).toUpperCase() : "Key 0x" + keysym[1];
    }
    if (READABLE[name]) return READABLE[name];
    const label = KEY_LABELS[name];
    if (name && name.startsWith("KP_")) return "Num " + (label || name.slice(3));
    return label || (name || "?").replace(/_/g, " ");
  }

  function learn(name, legend) {
    if (explicit) return;  // the layout asked for says
    if (capLabel(name).toLowerCase() === legend.toLowerCase()) return;  // the layout's (its case too)
    learnt[name] = legend;
    onLearnt();
  }

  // A legend key pressed alone (nothing else held: no Shift, no AltGr, which
  // X11 may not put in the mask): a dead key says its symbol now; another
  // waits for its typed character. After a dead key (a press that typed
  // nothing), the next character is a composed one and says nothing of its key.
  function learnFromPress(client, event, othersHeld) {
    if (!LEGEND_KEYS.has(event.key)) return;
    const alone = (event.mask & MODIFIER_MASK) === 0 && !othersHeld;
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

  // A layout file's legends, over the layout's.
  function takeFromFile(map) {
    for (const name of Object.keys(map)) legends[name] = map[name];
  }

  // Layouts with AltGr (the ISO ones) say so on the right Alt cap, and any
  // layout once AltGr is pressed.
  if (layoutOf(layout).iso) legends.ALT_R = "AltGr";
  function sawAltGr() {
    if (capLabel("ALT_R") === "AltGr") return;
    learnt.ALT_R = "AltGr";  // whatever the layout: the key that is AltGr says so
    onLearnt();
  }

  return { capLabel, legendOf, keyLabel, learnFromPress, learnFromTyped, takeFromFile, sawAltGr, iso: layoutOf(layout).iso,
    jis: layoutOf(layout).jis === true };
}
