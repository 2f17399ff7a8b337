// The overlay page's parameters, each once: its name, what it takes, its
// default, what it is for and the parts of the stream it needs. The page,
// the setup page and the docs read them only through this table; a value
// out of range is clamped here, the same for everyone, and a parameter or
// value the table does not know is a problem, said by the page (never a
// silent empty page).
import { BOARDS, LAYOUTS } from "./boards.js";

// The stream's parts, as the receiver names them (/events?parts=).
export const PARTS = ["keyboard", "mouse", "gamepad"];
// What each part the page can show needs of the stream.
const SHOW_NEEDS = { __proto__: null, keyboard: ["keyboard"], mouse: ["mouse"], gamepad: ["gamepad"],
  history: ["keyboard"], popups: ["keyboard", "mouse"], log: ["keyboard", "mouse", "gamepad"], bars: ["keyboard"] };
const BOARD_NAMES = Object.keys(BOARDS).flatMap((size) => [size, size + "-iso", size + "-ansi"]);
const ANCHORS = ["center", "top-left", "top", "top-right", "left", "right", "bottom-left", "bottom", "bottom-right"];

// counters= takes the flags' words too: 1 is on, 0 off.
const FLAG_CHOICES = { __proto__: null, 1: "on", true: "on", yes: "on", 0: "off", false: "off", no: "off" };

// type: text, list (some of values, comma-separated), choice (one of
// values), number (min to max), flag (1/on or 0/off), colour, hold
// (milliseconds, or frames with an f: 50, 3f; at most max of either),
// secret. narrows: a choice whose value other than its default shows that
// part alone in the list it names, and what that list was given besides.
export const PARAMETERS = [
  { name: "show", type: "list", values: Object.keys(SHOW_NEEDS), default: "keyboard,mouse,gamepad,history",
    group: "What it shows", label: "Parts", description: "which parts: keyboard, mouse, gamepad, history, popups, log, bars",
    needs: SHOW_NEEDS },
  { name: "mode", type: "choice", values: ["board", "popups", "log", "bars"], default: "board", narrows: "show", group: "What it shows",
    label: "Mode", description: "popups, log or bars: the key pop-ups, the input log or the key bars instead of the board (show= may add parts)",
    needs: { popups: SHOW_NEEDS.popups, log: SHOW_NEEDS.log, bars: SHOW_NEEDS.bars } },
  { name: "board", type: "choice", values: BOARD_NAMES, default: "full", group: "Keyboard", label: "Board",
    description: "which keys: full, tkl, 75, 60, wasd or numpad, with -iso or -ansi for the form" },
  { name: "layout", type: "choice", values: Object.keys(LAYOUTS), default: "us", group: "Keyboard",
    label: "Layout", description: "the legends of your layout" },
  { name: "layout-file", type: "text", default: "", group: "Keyboard", label: "Layout file",
    description: "a board of your own, a JSON file the receiver serves (from --overlay-dir)" },
  { name: "mouse", type: "choice", values: ["pointer", "motion"], default: "pointer", group: "Mouse",
    label: "Its dial shows", description: "pointer: the pointer's movement; motion: the aim's own movement, as the " +
      "client sends it with --raw-motion, also while a first-person game holds the pointer" },
  { name: "sensitivity", type: "number", min: 0.05, max: 100, step: 0.05, default: 1, group: "Mouse",
    label: "Counts a pixel", description: "mouse=motion: the mouse's counts drawn as a pixel (at scale 1)" },
  { name: "counters", type: "choice", values: ["off", "on", "graph"], aliases: FLAG_CHOICES, default: "off",
    group: "Counters", label: "Counters",
    description: "on: presses on each cap, total presses, keys and clicks a second (and the most), actions a " +
      "minute; graph: and a graph of the keys a second",
    needs: { on: ["keyboard", "mouse"], graph: ["keyboard", "mouse"] } },
  { name: "graph", type: "number", min: 5, max: 600, step: 5, default: 30, group: "Counters", label: "Graph (s)",
    description: "the seconds the keys-a-second graph shows" },
  { name: "reset", type: "flag", default: false, group: "Counters", label: "Counts from zero",
    description: "the receiver's totals (presses, clicks, the most keys a second) cleared as the page opens" },
  { name: "minhold", type: "hold", max: 1000, default: "1f", group: "Keyboard", label: "Shortest press shown",
    description: "every press is drawn at least this long: one frame by default, or milliseconds (50) or frames (3f)" },
  { name: "fade", type: "number", min: 0.1, max: 30, step: 0.1, default: 1.5, group: "Pop-ups",
    label: "Pop-ups stay (s)", description: "seconds a released pop-up stays before it fades" },
  { name: "notation", type: "choice", values: ["plain", "numpad", "arrows"], default: "plain", group: "Input log",
    label: "Notation", description: "numpad: directions as 1-9 and motions as players write them (236P); arrows: \u2193\u2198\u2192P" },
  { name: "fps", type: "number", min: 10, max: 240, step: 1, default: 60, group: "Input log", label: "Frame rate",
    description: "the stream's frames a second, which the log counts lengths in" },
  { name: "dirs", type: "text", default: "", group: "Input log", label: "Stick keys",
    description: "keys the log takes as a stick: wasd, arrows, hitbox (A S D left, down, right; Space up) or up,down,left,right key names" },
  { name: "socd", type: "choice", values: ["neutral", "last", "up"], default: "neutral", group: "Input log",
    label: "Opposites", description: "opposite stick keys held together: neutral (both cancel), last (the last pressed wins), up (up and down is up, left and right neutral: the hitbox rule)" },
  { name: "buttons", type: "text", default: "", group: "Input log", label: "Button names",
    description: "keys the log names as buttons: U:LP,I:MP,O:HP,J:LK,K:MK,L:HK" },
  { name: "loglen", type: "number", min: 1, max: 100, step: 1, default: 16, group: "Input log", label: "Entries",
    description: "how many entries the log keeps" },
  { name: "logdir", type: "choice", values: ["up", "down"], default: "up", group: "Input log", label: "Newest",
    description: "up: the newest entry on top; down: at the bottom" },
  { name: "keys", type: "text", default: "", group: "Key bars", label: "Lanes",
    description: "the key bars' keys, a lane each (Z,X,C,V); by default the layout file's, or Z, X, C and V" },
  { name: "speed", type: "number", min: 50, max: 3000, step: 10, default: 400, group: "Key bars", label: "Speed",
    description: "how fast the bars scroll, in pixels a second (at scale 1)" },
  { name: "dir", type: "choice", values: ["up", "down", "left", "right"], default: "up", group: "Key bars",
    label: "Direction", description: "which way the bars scroll from the key" },
  { name: "client", type: "text", default: "", group: "Players", label: "Players",
    description: "whose input: a client's name, several (alice,bob) or * for every client in a panel of its own" },
  { name: "scale", type: "number", min: 0.25, max: 4, step: 0.05, default: null, group: "Size and place",
    label: "Scale", description: "a fixed size (1: a key 40 px wide) instead of fitting the browser source" },
  { name: "anchor", type: "choice", values: ANCHORS, default: "center", group: "Size and place", label: "Anchor",
    description: "where the fitted parts sit" },
  { name: "theme", type: "choice", values: ["dark", "light"], default: "dark", group: "Look", label: "Theme",
    description: "its colours" },
  { name: "opaque", type: "flag", default: false, group: "Look", label: "Solid caps",
    description: "caps, buttons and pads drawn solid, not see-through (over busy footage or a coloured bg=)" },
  { name: "skin", type: "text", default: "", group: "Look", label: "Skin",
    description: "an image skin of your own for the pads and the board: a folder in --overlay-dir's skins/" },
  { name: "bg", type: "colour", default: "", group: "Look", label: "Background",
    description: "a solid background (a hex colour or a CSS colour); none: transparent, for a browser source" },
  { name: "demo", type: "flag", default: false, group: "Setting up", label: "Demo input",
    description: "built-in demo input instead of the receiver's, to set the page up without playing" },
  { name: "token", type: "secret", default: "", group: "", label: "Token",
    description: "the receiver's token, for a page on another machine" },
];
const BY_NAME = new Map(PARAMETERS.map((parameter) => [parameter.name, parameter]));

const FLAG_WORDS = { __proto__: null, 1: true, on: true, true: true, yes: true, 0: false, off: false, false: false,
  no: false };
// A colour a browser source takes: #rgb to #rrggbbaa (with or without #),
// a colour's name, or rgb()/hsl() and their alpha forms.
const COLOUR = /^(#?[0-9a-f]{3,8}|[a-z]{3,20}|(rgb|hsl)a?\([0-9., %/a-z-]{1,60}\))$/i;

// One parameter's text read: [value, problem or ""].
function readOne(parameter, text) {
  const said = `${parameter.name}=${text}`;
  switch (parameter.type) {
    case "list": {
      const words = text.split(",").map((word) => word.trim().toLowerCase()).filter(Boolean);
      const unknown = words.filter((word) => !parameter.values.includes(word));
      const known = words.filter((word) => parameter.values.includes(word));
      return [known, unknown.length ? `${parameter.name}= does not know ${unknown.join(", ")} (it takes ` +
        `${parameter.values.join(", ")})` : ""];
    }
    case "choice": {
      const typed = text.trim().toLowerCase();
      const word = parameter.aliases && typed in parameter.aliases ? parameter.aliases[typed] : typed;
      if (parameter.values.includes(word)) return [word, ""];
      return [parameter.default, `${said} is not one it knows (${parameter.values.slice(0, 12).join(", ")}` +
        `${parameter.values.length > 12 ? ", …" : ""}): ${parameter.default} is used`];
    }
    case "number": {
      const number = Number(text);
      if (text.trim() === "" || !Number.isFinite(number)) {
        return [parameter.default, `${said} is not a number: ${parameter.default ?? "the default"} is used`];
      }
      const clamped = Math.min(parameter.max, Math.max(parameter.min, number));
      return [clamped, clamped === number ? "" : `${said} is out of range (${parameter.min} to ${parameter.max}): ` +
        `${clamped} is used`];
    }
    case "flag": {
      const word = text.trim().toLowerCase();
      if (word in FLAG_WORDS) return [FLAG_WORDS[word], ""];
      return [parameter.default, `${said} is neither 1 nor 0`];
    }
    case "hold": {
      const found = /^\s*(\d+(?:\.\d+)?)\s*(ms|f)?\s*$/i.exec(text);
      if (!found) return [parameter.default, `${said} is neither milliseconds (50) nor frames (3f): ` +
        `${parameter.default} is used`];
      const unit = (found[2] || "ms").toLowerCase() === "f" ? "f" : "";
      const amount = Math.min(unit ? 60 : parameter.max, Number(found[1]));
      const value = (unit ? Math.max(1, Math.round(amount)) : amount) + unit;
      return [value, amount === Number(found[1]) ? "" : `${said} is out of range: ${value} is used`];
    }
    case "colour": {
      const word = text.trim();
      if (COLOUR.test(word)) return [/^[0-9a-f]{3,8}$/i.test(word) ? "#" + word : word, ""];
      return ["", `${said} is no colour: the page stays transparent`];
    }
    default: return [text, ""];
  }
}

/**
 * The parameters of a query (a URLSearchParams or its text): every one in
 * values (its default where not given or not usable), what was wrong with
 * the rest in problems, as lines for a person.
 */
export function readParams(query) {
  const given = typeof query === "string" ? new URLSearchParams(query) : query;
  const values = Object.create(null);
  const problems = [];
  for (const parameter of PARAMETERS) values[parameter.name] = parameter.type === "list"
    ? parameter.default.split(",") : parameter.default;
  const seen = new Set();
  for (const [name, text] of given) {
    const parameter = BY_NAME.get(name);
    if (!parameter) {
      problems.push(`${name}= is not a parameter of the page`);
      continue;
    }
    if (seen.has(name)) continue;  // the first of a name counts
    seen.add(name);
    const [value, problem] = readOne(parameter, text);
    values[name] = value;
    if (problem) problems.push(problem);
  }
  // mode=popups or log shows that, and only the parts show= adds to it.
  for (const parameter of PARAMETERS) {
    const value = values[parameter.name];
    if (!parameter.narrows || value === parameter.default) continue;
    const list = parameter.narrows;
    values[list] = [...new Set([...(seen.has(list) ? values[list] : []), value])];
  }
  return { values, problems, given: seen };
}

/** The stream's parts a page of these values needs, in PARTS' order. */
export function partsWanted(values) {
  const wanted = new Set();
  for (const parameter of PARAMETERS) {
    if (!parameter.needs) continue;
    const value = values[parameter.name];
    for (const item of Array.isArray(value) ? value : [String(value)])
      for (const part of parameter.needs[item] || []) wanted.add(part);
  }
  return PARTS.filter((part) => wanted.has(part));
}

/** The board's size and form from board= (iso: true, false, or null when the layout decides). */
export function boardOf(values) {
  const [size, form] = values.board.split("-");
  return { size, iso: form === "iso" ? true : form === "ansi" ? false : null };
}

/**
 * The query for values: each parameter that differs from its default, in
 * the table's order ("" when none does).
 */
export function queryOf(values) {
  const query = new URLSearchParams();
  for (const parameter of PARAMETERS) {
    let value = values[parameter.name];
    if (Array.isArray(value)) value = value.join(",");
    let fallback = parameter.default;
    for (const narrowing of PARAMETERS)
      if (narrowing.narrows === parameter.name && values[narrowing.name] !== narrowing.default)
        fallback = values[narrowing.name];
    if (value === fallback || value === null || value === undefined || value === "") continue;
    if (parameter.type === "flag") value = value ? "1" : "0";
    if (parameter.type === "colour" && /^#[0-9a-f]{3,8}$/i.test(value)) value = value.slice(1);
    query.set(parameter.name, String(value));
  }
  return query.toString();
}

/** What minhold= says: the frames and the milliseconds a press is drawn at least (each at least one frame). */
export function holdOf(values) {
  const text = String(values.minhold);
  return text.endsWith("f") ? { frames: Number(text.slice(0, -1)), ms: 0 } : { frames: 1, ms: Number(text) };
}
