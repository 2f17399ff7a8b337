// The keyboards the overlay page draws and the legends of the layouts it
// knows: data and pure functions.

// A map of [name, value] pairs that holds nothing but them: a name that
// comes from outside (a parameter, a layout file, the stream) and is called
// like a member of every object ("constructor", "__proto__") finds nothing.
export function ownMap(pairs) {
  const map = Object.create(null);
  for (const [name, value] of pairs) map[name] = value;
  return map;
}

// --- the keyboards: [name, label, x, y, width, height] in units ------------

// The 104-key ANSI board, or with iso the 105-key ISO one (the key left of
// Z, the key left of a tall Enter).
export function fullBoard(iso) {
  const keys = [];
  const row = (y, x, list) => {
    for (const [name, label, width = 1] of list) {
      if (name) keys.push([name, label, x, y, width, 1]);
      x += width;
    }
  };
  row(0, 0, [["ESCAPE", "Esc"], [null, "", 1], ["F1", "F1"], ["F2", "F2"], ["F3", "F3"], ["F4", "F4"],
    [null, "", 0.5], ["F5", "F5"], ["F6", "F6"], ["F7", "F7"], ["F8", "F8"], [null, "", 0.5],
    ["F9", "F9"], ["F10", "F10"], ["F11", "F11"], ["F12", "F12"], [null, "", 0.25],
    ["PRINT_SCREEN", "PrtSc"], ["SCROLL_LOCK", "ScrLk"], ["PAUSE", "Pause"]]);
  row(1.25, 0, [["BACK_QUOTE", "`"], ["1", "1"], ["2", "2"], ["3", "3"], ["4", "4"], ["5", "5"], ["6", "6"],
    ["7", "7"], ["8", "8"], ["9", "9"], ["0", "0"], ["MINUS", "-"], ["EQUALS", "="], ["BACKSPACE", "Backspace", 2],
    [null, "", 0.25], ["INSERT", "Ins"], ["HOME", "Home"], ["PAGE_UP", "PgUp"], [null, "", 0.25],
    ["NUM_LOCK", "Num"], ["KP_DIVIDE", "/"], ["KP_MULTIPLY", "*"], ["KP_SUBTRACT", "-"]]);
  row(2.25, 0, [["TAB", "Tab", 1.5], ["Q", "Q"], ["W", "W"], ["E", "E"], ["R", "R"], ["T", "T"], ["Y", "Y"],
    ["U", "U"], ["I", "I"], ["O", "O"], ["P", "P"], ["OPEN_BRACKET", "["], ["CLOSE_BRACKET", "]"],
    iso ? [null, "", 1.5] : ["BACK_SLASH", "\\", 1.5], [null, "", 0.25], ["DELETE", "Del"], ["END", "End"],
    ["PAGE_DOWN", "PgDn"], [null, "", 0.25], ["KP_7", "7"], ["KP_8", "8"], ["KP_9", "9"]]);
  row(3.25, 0, [["CAPS_LOCK", "Caps Lock", 1.75], ["A", "A"], ["S", "S"], ["D", "D"], ["F", "F"], ["G", "G"],
    ["H", "H"], ["J", "J"], ["K", "K"], ["L", "L"], ["SEMICOLON", ";"], ["QUOTE", "'"],
    ...(iso ? [["BACK_SLASH", "#"], [null, "", 1.25]] : [["ENTER", "Enter", 2.25]]),
    [null, "", 3.5], ["KP_4", "4"], ["KP_5", "5"], ["KP_6", "6"]]);
  row(4.25, 0, [...(iso ? [["SHIFT_L", "Shift", 1.25], ["LESSER_GREATER", "\\"]] : [["SHIFT_L", "Shift", 2.25]]),
    ["Z", "Z"], ["X", "X"], ["C", "C"], ["V", "V"], ["B", "B"],
    ["N", "N"], ["M", "M"], ["COMMA", ","], ["PERIOD", "."], ["SLASH", "/"], ["SHIFT_R", "Shift", 2.75],
    [null, "", 1.25], ["UP", "\u2191"], [null, "", 1.25], ["KP_1", "1"], ["KP_2", "2"], ["KP_3", "3"]]);
  row(5.25, 0, [["CONTROL_L", "Ctrl", 1.25], ["META_L", "Win", 1.25], ["ALT_L", "Alt", 1.25],
    ["SPACE", "", 6.25], ["ALT_R", "Alt", 1.25], ["META_R", "Win", 1.25], ["CONTEXT_MENU", "Menu", 1.25],
    ["CONTROL_R", "Ctrl", 1.25], [null, "", 0.25], ["LEFT", "\u2190"], ["DOWN", "\u2193"], ["RIGHT", "\u2192"],
    [null, "", 0.25], ["KP_0", "0", 2], ["KP_DECIMAL", "."]]);
  keys.push(["KP_ADD", "+", 21.5, 2.25, 1, 2], ["KP_ENTER", "Enter", 21.5, 4.25, 1, 2]);
  // ISO's Enter spans two rows, wider above: drawn as one cap with a notch.
  if (iso) keys.push(["ENTER", "Enter", 13.5, 2.25, 1.5, 2, "iso-enter"]);
  return keys;
}

// The 109-key JIS board: ISO's tall Enter; ¥ beside a short Backspace, ろ
// beside a short right Shift, no key left of Z; 無変換, 変換 and かな around
// a short space bar.
export function jisBoard() {
  const keys = fullBoard(true).filter(([name]) => name !== "LESSER_GREATER" && name !== "BACKSPACE" &&
    name !== "SHIFT_L" && name !== "SHIFT_R" && !(/^(CONTROL_L|META_L|ALT_L|SPACE|ALT_R|META_R|CONTEXT_MENU|CONTROL_R)$/.test(name)));
  keys.push(["YEN", "\u00a5", 13, 1.25, 1, 1], ["BACKSPACE", "BS", 14, 1.25, 1, 1],
    ["SHIFT_L", "Shift", 0, 4.25, 2.25, 1], ["UNDERSCORE", "\u308d", 12.25, 4.25, 1, 1],
    ["SHIFT_R", "Shift", 13.25, 4.25, 1.75, 1]);
  let x = 0;
  for (const [name, label, width] of [["CONTROL_L", "Ctrl", 1.25], ["META_L", "Win", 1.25], ["ALT_L", "Alt", 1.25],
    ["NONCONVERT", "\u7121\u5909\u63db", 1.25], ["SPACE", "", 2.5], ["CONVERT", "\u5909\u63db", 1.25],
    ["KATAKANA_HIRAGANA", "\u304b\u306a", 1.25], ["ALT_R", "Alt", 1.25], ["META_R", "Win", 1.25],
    ["CONTEXT_MENU", "Menu", 1.25], ["CONTROL_R", "Ctrl", 1.25]]) {
    keys.push([name, label, x, 5.25, width, 1]);
    x += width;
  }
  return keys;
}

// A 75 % board: the main block with the function row on top and one column
// of navigation keys at the right, no gaps between the rows.
export function compactBoard(iso) {
  const main = fullBoard(iso).filter(([name, , x, y]) => x < 15 && y >= 1.25 && !/^(SHIFT_R|ALT_R|META_R|CONTEXT_MENU|CONTROL_R)$/.test(name));
  const keys = main.map(([name, label, x, y, width, height, shape]) => [name, label, x, y - 0.25, width, height, shape]);
  const at = (x, y, list) => list.forEach(([name, label, width = 1], i) => keys.push([name, label, x + i, y, width, 1]));
  at(0, 0, [["ESCAPE", "Esc"], ...Array.from({ length: 12 }, (_, i) => ["F" + (i + 1), "F" + (i + 1)]),
    ["PRINT_SCREEN", "PrtSc"], ["PAUSE", "Pause"], ["DELETE", "Del"]]);
  at(15, 1, [["HOME", "Home"]]);
  at(15, 2, [["PAGE_UP", "PgUp"]]);
  at(15, 3, [["PAGE_DOWN", "PgDn"]]);
  keys.push(["SHIFT_R", "Shift", 12.25, 4, 1.75, 1]);
  at(14, 4, [["UP", "\u2191"]]);
  at(15, 4, [["END", "End"]]);
  at(10, 5, [["ALT_R", "Alt"], ["CONTEXT_MENU", "Menu"], ["CONTROL_R", "Ctrl"], ["LEFT", "\u2190"],
    ["DOWN", "\u2193"], ["RIGHT", "\u2192"]]);
  return keys;
}

// layout=: the legends of the user's layout, on the keys whose legend the
// layout changes: each row's keys in order, as printed (letters upper case,
// dead keys as their base symbol). A layout whose boards are ISO draws the
// ISO board unless board= says ansi.
export const ROWS = [
  ["BACK_QUOTE", "1", "2", "3", "4", "5", "6", "7", "8", "9", "0", "MINUS", "EQUALS"],
  ["Q", "W", "E", "R", "T", "Y", "U", "I", "O", "P", "OPEN_BRACKET", "CLOSE_BRACKET"],
  ["A", "S", "D", "F", "G", "H", "J", "K", "L", "SEMICOLON", "QUOTE", "BACK_SLASH"],
  ["LESSER_GREATER", "Z", "X", "C", "V", "B", "N", "M", "COMMA", "PERIOD", "SLASH"],
];
const NORDIC = ["§1234567890+´", "QWERTYUIOPÅ¨", "ASDFGHJKLÖÄ'", "<ZXCVBNM,.-"];
export const LAYOUTS = { __proto__: null,
  us: { iso: false, rows: ["`1234567890-=", "QWERTYUIOP[]", "ASDFGHJKL;'\\", "\\ZXCVBNM,./"] },
  uk: { iso: true, rows: ["`1234567890-=", "QWERTYUIOP[]", "ASDFGHJKL;'#", "\\ZXCVBNM,./"] },
  de: { iso: true, rows: ["^1234567890ß´", "QWERTZUIOPÜ+", "ASDFGHJKLÖÄ#", "<YXCVBNM,.-"] },
  fr: { iso: true, rows: ["²&é\"'(-è_çà)=", "AZERTYUIOP^$", "QSDFGHJKLMù*", "<WXCVBN,;:!"] },
  es: { iso: true, rows: ["º1234567890'¡", "QWERTYUIOP`+", "ASDFGHJKLÑ´Ç", "<ZXCVBNM,.-"] },
  it: { iso: true, rows: ["\\1234567890'ì", "QWERTYUIOPè+", "ASDFGHJKLòàù", "<ZXCVBNM,.-"] },
  pt: { iso: true, rows: ["\\1234567890'«", "QWERTYUIOP+´", "ASDFGHJKLÇº~", "<ZXCVBNM,.-"] },
  ch: { iso: true, rows: ["§1234567890'^", "QWERTZUIOPü¨", "ASDFGHJKLöä$", "<YXCVBNM,.-"] },
  nordic: { iso: true, rows: NORDIC }, se: { iso: true, rows: NORDIC }, fi: { iso: true, rows: NORDIC },
  no: { iso: true, rows: ["|1234567890+\\", "QWERTYUIOPÅ¨", "ASDFGHJKLØÆ'", "<ZXCVBNM,.-"] },
  dk: { iso: true, rows: ["½1234567890+´", "QWERTYUIOPÅ¨", "ASDFGHJKLÆØ'", "<ZXCVBNM,.-"] },
  jp: { iso: false, jis: true, rows: ["半1234567890-^", "QWERTYUIOP@[", "ASDFGHJKL;:]", "\\ZXCVBNM,./"] },
};

// board=: which keys are drawn, moved to the top left: full (the default),
// tkl (no keypad), 75 (compact, the navigation keys in one column), 60 (the
// main block alone), wasd (a game's cluster: Esc, 1-5, Tab-T, Caps-G,
// Shift-B, Ctrl, Win, Alt and Space), numpad; each as ISO with -iso
// (tkl-iso) or as ANSI with -ansi; without either, as the layout's boards are.
const CLUSTER = new Set(["ESCAPE", "BACK_QUOTE", "1", "2", "3", "4", "5", "TAB", "Q", "W", "E", "R", "T",
  "CAPS_LOCK", "A", "S", "D", "F", "G", "SHIFT_L", "LESSER_GREATER", "Z", "X", "C", "V", "B", "CONTROL_L",
  "META_L", "ALT_L", "SPACE"]);
export const BOARDS = { __proto__: null,
  full: () => true,
  tkl: (x) => x < 18.5,
  75: () => true,
  60: (x, y) => x < 15 && y >= 1.25,
  wasd: (x, y, name) => CLUSTER.has(name),
  numpad: (x, y) => x >= 18.5 && y >= 1.25,
};

// The keys of board size (a name of BOARDS) in the ISO or ANSI form (or,
// with jis, the JIS one; a 75 % board has none), moved to the top left.
export function boardKeys(size, iso, jis = false) {
  const keep = BOARDS[size];
  const source = size === "75" ? compactBoard(iso) : jis ? jisBoard() : fullBoard(iso);
  const keys = source.filter(([name, , x, y]) => keep(x, y, name)).map((key) => [...key]);
  // The cluster's space bar ends where its B does.
  if (size === "wasd") for (const key of keys) if (key[0] === "SPACE") key[4] = 3.5;
  const left = Math.min(...keys.map((k) => k[2])), top = Math.min(...keys.map((k) => k[3]));
  for (const key of keys) {
    key[2] -= left;
    key[3] -= top;
  }
  return keys;
}
