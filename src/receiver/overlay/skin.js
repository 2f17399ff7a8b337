// Image skins (skin=NAME): a folder the receiver serves from --overlay-dir,
// skins/NAME/, with images and a skin.json placing the parts on them, in
// pixels of the images (drawn at scale 1 as they are: 40 px a key):
//
//   {"pads": {"xbox": FACE, "playstation": FACE, ...}, "keyboard": FACE}
//   FACE: {"image": "pad.png", "pressed": "pad-pressed.png", "width", "height",
//          "buttons": {"south": BOX, ...}, "keys": {"W": BOX, ...},
//          "sticks": {"left": STICK, "right": STICK},
//          "triggers": {"left": TRIGGER, "right": TRIGGER}}
//   BOX: {"x", "y", "width", "height", "from": [x, y] or "image": "a.png"}
//
// A pressed part shows its box of the pressed sprite (or the box at "from"
// in it), or an image of its own; a stick is an image moved up to "travel"
// pixels; a trigger shows its box of the sprite as it is pulled, from
// "fill"'s side. Read and checked here; no DOM.
import { isKeyName } from "./key_names.js";
import { PAD_LAYOUTS } from "./pad_kinds.js";

// SDL's buttons by name: the face buttons by their place (south: an Xbox
// pad's A, a PlayStation pad's cross, a Nintendo pad's B).
export const SKIN_BUTTONS = { __proto__: null, south: 0, east: 1, west: 2, north: 3, back: 4, guide: 5, start: 6,
  leftstick: 7, rightstick: 8, leftshoulder: 9, rightshoulder: 10, dpup: 11, dpdown: 12, dpleft: 13, dpright: 14,
  misc1: 15, paddle1: 16, paddle2: 17, paddle3: 18, paddle4: 19, touchpad: 20 };
const SIDES = ["left", "right"];
const FILLS = ["up", "down", "left", "right"];
const IMAGE = /^[A-Za-z0-9][A-Za-z0-9._-]{0,63}\.(png|svg|webp|jpe?g|gif)$/;
export const SKIN_NAME = /^[A-Za-z0-9][A-Za-z0-9_-]{0,63}$/;
const PARTS_MAX = 256;
const SIZE_MAX = 4096;

/** The most pixels an image of a skin may have on a side, and all its images together. */
export const SKIN_IMAGE_SIDE_MAX = SIZE_MAX;
export const SKIN_PIXELS_MAX = 64e6;

/**
 * Why images of these sizes ({ name: [width, height] }, known before any is
 * decoded) may not be used, or "": each within SKIN_IMAGE_SIDE_MAX a side,
 * all within SKIN_PIXELS_MAX (a decoded pixel is 4 bytes of the browser's).
 */
export function skinSizesProblem(sizes) {
  const large = [];
  let pixels = 0;
  for (const [name, [width, height]] of Object.entries(sizes)) {
    if (width > SKIN_IMAGE_SIDE_MAX || height > SKIN_IMAGE_SIDE_MAX) large.push(`${name} is ${width} × ${height}`);
    pixels += width * height;
  }
  if (large.length) return `${large.sort().slice(0, 3).join(", ")}: an image is at most ${SKIN_IMAGE_SIDE_MAX} × ${SKIN_IMAGE_SIDE_MAX} pixels`;
  if (pixels > SKIN_PIXELS_MAX) return `its images hold ${(pixels / 1e6).toFixed(1)} megapixels, more than the ${SKIN_PIXELS_MAX / 1e6} a skin may`;
  return "";
}

/** The face of a skin for a pad of kind (a PS5 pad takes a PlayStation one), or null. */
export function skinFaceFor(skin, kind) {
  if (!skin) return null;
  return skin.pads[kind] || (kind === "ps5" ? skin.pads.playstation : null) || null;
}

/**
 * A parsed skin.json, checked. \returns { skin: { pads: own map of kind ->
 * face, keyboard: face or null, images: [file names] } } or { problem }.
 * A face: { image, pressed, width, height (null: the image's own), parts:
 * [{ kind: "button"|"key"|"stick"|"trigger", id, x, y, width, height,
 * from: [x, y] or null, image or null, travel, fill }] }.
 */
export function readSkin(file) {
  const problems = [];
  const images = new Set();
  const isObject = (value) => typeof value === "object" && value !== null && !Array.isArray(value);
  const number = (value, where, low = 0) => {
    if (typeof value === "number" && Number.isFinite(value) && value >= low && value <= SIZE_MAX) return value;
    problems.push(`${where} is not a number of pixels (${low} to ${SIZE_MAX})`);
    return 0;
  };
  const image = (value, where) => {
    if (typeof value === "string" && IMAGE.test(value)) {
      images.add(value);
      return value;
    }
    problems.push(`${where} is not an image's plain file name in the skin's folder (a .png, .svg, .webp, .jpg or .gif)`);
    return null;
  };
  const readBox = (box, where, kind, id, face) => {
    if (!isObject(box)) return problems.push(`${where} is not an object`) && null;
    const part = { kind, id, x: number(box.x, where + ".x"), y: number(box.y, where + ".y"),
      width: number(box.width, where + ".width", 1), height: number(box.height, where + ".height", 1),
      from: null, image: null, travel: 0, fill: "up" };
    if (box.image !== undefined) part.image = image(box.image, where + ".image");
    if (box.from !== undefined) {
      if (Array.isArray(box.from) && box.from.length === 2) part.from = box.from.map((v, i) => number(v, `${where}.from[${i}]`));
      else problems.push(`${where}.from is not [x, y]`);
    }
    if (kind !== "stick" && !part.image && !face.pressed) {
      problems.push(`${where} has no pressed look: no "pressed" sprite in its face, no "image" of its own`);
    }
    return part;
  };
  const readFace = (face, where, kinds) => {
    if (!isObject(face)) return problems.push(`${where} is not an object`) && null;
    const read = { image: image(face.image, where + ".image"), pressed: null, width: null, height: null, parts: [] };
    if (face.pressed !== undefined) read.pressed = image(face.pressed, where + ".pressed");
    if (face.width !== undefined) read.width = number(face.width, where + ".width", 1);
    if (face.height !== undefined) read.height = number(face.height, where + ".height", 1);
    const group = (name, known, kind, more) => {
      if (face[name] === undefined) return;
      if (!isObject(face[name])) return problems.push(`${where}.${name} is not an object`);
      for (const [id, box] of Object.entries(face[name])) {
        if (read.parts.length >= PARTS_MAX) return problems.push(`${where} places more than ${PARTS_MAX} parts`);
        if (known && !known(id)) {
          problems.push(`${where}.${name} does not know ${JSON.stringify(id).slice(0, 40)}`);
          continue;
        }
        const part = readBox(box, `${where}.${name}.${id}`, kind, kind === "button" ? SKIN_BUTTONS[id] : id, read);
        if (part && more) more(part, box, `${where}.${name}.${id}`);
        if (part) read.parts.push(part);
      }
    };
    for (const name of Object.keys(face)) {
      if (!["image", "pressed", "width", "height", ...kinds].includes(name)) problems.push(`${where}.${name} is not a part of a face`);
    }
    if (kinds.includes("buttons")) group("buttons", (id) => id in SKIN_BUTTONS, "button");
    if (kinds.includes("keys")) group("keys", isKeyName, "key");  // a key no stream names would never light
    if (kinds.includes("sticks")) group("sticks", (id) => SIDES.includes(id), "stick", (part, box, at) => {
      part.travel = box.travel === undefined ? Math.round(part.width / 3) : number(box.travel, at + ".travel");
      if (!part.image) problems.push(`${at} has no "image": a stick is an image of its own, moved`);
    });
    if (kinds.includes("triggers")) group("triggers", (id) => SIDES.includes(id), "trigger", (part, box, at) => {
      if (box.fill !== undefined && !FILLS.includes(box.fill)) problems.push(`${at}.fill is not up, down, left or right`);
      else if (box.fill !== undefined) part.fill = box.fill;
    });
    return read;
  };

  if (!isObject(file)) return { problem: "skin.json holds no object" };
  const skin = { pads: Object.create(null), keyboard: null, images: [] };
  for (const name of Object.keys(file)) if (name !== "pads" && name !== "keyboard") problems.push(`"${name.slice(0, 40)}" is not a part of a skin`);
  if (file.pads !== undefined) {
    if (!isObject(file.pads)) problems.push("pads is not an object");
    else for (const [kind, face] of Object.entries(file.pads)) {
      if (!(kind in PAD_LAYOUTS)) {
        problems.push(`pads.${kind.slice(0, 40)} is not a pad family (${Object.keys(PAD_LAYOUTS).join(", ")})`);
        continue;
      }
      const read = readFace(face, "pads." + kind, ["buttons", "sticks", "triggers"]);
      if (read) skin.pads[kind] = read;
    }
  }
  if (file.keyboard !== undefined) skin.keyboard = readFace(file.keyboard, "keyboard", ["keys"]);
  if (!problems.length && !skin.keyboard && !Object.keys(skin.pads).length) problems.push("it has neither pads nor a keyboard");
  if (problems.length) return { problem: problems.slice(0, 3).join("; ") + (problems.length > 3 ? "; …" : "") };
  skin.images = [...images];
  return { skin };
}
