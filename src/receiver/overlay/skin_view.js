// An image skin on the page: loaded from the receiver (skins/NAME/, its
// skin.json and every image it names, each decoded before the skin is
// used), and its faces built as the drawn pads and boards are, so that
// updatePad and updateKeyboard bring them up to date the same way: a
// pressed part is its region, shown while down.
import { element } from "./dom.js";
import { SKIN_NAME, readSkin, skinSizesProblem } from "./skin.js";

// A length of the skin's pixels on the page: 40 of them a key's width.
const px = (n) => `calc(var(--u) * ${(n / 40).toFixed(4)})`;

/**
 * Loads skin name from the receiver that served the page (base: its
 * address). \returns a promise of { skin (with the images' sizes and
 * addresses), problem: "" } or { skin: null, problem }.
 */
export async function loadSkin(name, base) {
  if (!SKIN_NAME.test(name)) return { skin: null, problem: `skin=${name} is not a skin's name (letters, digits, - and _)` };
  const folder = new URL(`skins/${name}/`, base);
  let file;
  try {
    const response = await fetch(new URL("skin.json", folder));
    if (!response.ok) throw new Error(response.status === 404 ? "there is no skins/" + name + "/skin.json in --overlay-dir"
      : "the receiver answered " + response.status);
    file = await response.json();
  } catch (problem) {
    return { skin: null, problem: problem instanceof SyntaxError ? "its skin.json is not JSON" : problem.message };
  }
  const read = readSkin(file);
  if (read.problem) return { skin: null, problem: read.problem };
  const skin = read.skin;
  skin.sizes = Object.create(null);
  skin.url = (image) => new URL(image, folder).href;
  // Each image's size is known once it has loaded, before it is decoded:
  // images too large for a browser source are refused undecoded.
  const failed = [], loaded = [];
  await Promise.all(skin.images.map(async (image) => {
    const img = new Image();
    try {
      await new Promise((resolve, reject) => {
        img.onload = resolve;
        img.onerror = reject;
        img.src = skin.url(image);
      });
      skin.sizes[image] = [img.naturalWidth, img.naturalHeight];
      loaded.push(img);
    } catch {
      failed.push(image);
    }
  }));
  if (failed.length) return { skin: null, problem: `${failed.sort().join(", ")} could not be loaded` };
  const tooLarge = skinSizesProblem(skin.sizes);
  if (tooLarge) return { skin: null, problem: tooLarge };
  try {
    await Promise.all(loaded.map((img) => img.decode()));
  } catch {
    return { skin: null, problem: "an image could not be decoded" };
  }
  return { skin, problem: "" };
}

// A node at a box of the skin's pixels.
function at(node, x, y, width, height) {
  node.style.left = px(x);
  node.style.top = px(y);
  node.style.width = px(width);
  node.style.height = px(height);
  return node;
}

// A part's pressed look: its image, or its box (or the box at from) of the face's sprite.
function pressedLook(node, skin, face, part) {
  if (part.image) {
    node.style.backgroundImage = `url("${skin.url(part.image)}")`;
    node.style.backgroundSize = "100% 100%";
    return;
  }
  const [spriteWidth, spriteHeight] = skin.sizes[face.pressed];
  const [x, y] = part.from || [part.x, part.y];
  node.style.backgroundImage = `url("${skin.url(face.pressed)}")`;
  node.style.backgroundSize = `${px(spriteWidth)} ${px(spriteHeight)}`;
  node.style.backgroundPosition = `${px(-x)} ${px(-y)}`;
}

// A face's plate: its image at its size, the parts placed on it by build(part, node).
function buildFace(parent, skin, face, className, build) {
  const [width, height] = skin.sizes[face.image];
  const node = element("div", "skin " + className, parent);
  node.style.width = px(face.width || width);
  node.style.height = px(face.height || height);
  node.style.backgroundImage = `url("${skin.url(face.image)}")`;
  for (const part of face.parts) {
    const shown = at(element("div", "part skin-" + part.kind, node), part.x, part.y, part.width, part.height);
    if (part.kind !== "stick") pressedLook(shown, skin, face, part);
    build(part, shown);
  }
  return node;
}

/**
 * A pad drawn from a skin's face, shaped as buildPad's (pads.js): { node,
 * buttons (by SDL number), triggers ([left, right], each null or a node
 * with pull(value)), sticks ([left, right], each null or a { ring, dot,
 * trail: [], past, reach }) }.
 */
export function buildSkinPad(parent, skin, face, pad, player) {
  const buttons = Object.create(null), triggers = [null, null], sticks = [null, null];
  const node = buildFace(parent, skin, face, "pad skinned", (part, shown) => {
    if (part.kind === "button") {
      shown.dataset.button = part.id;
      buttons[part.id] = shown;
    } else if (part.kind === "trigger") {
      shown.dataset.trigger = part.id;
      shown.pull = (value) => {  // pulled to value (0 to 32767): shown as far
        const fraction = Math.max(0, value) / 32767;
        const cut = ((1 - fraction) * 100).toFixed(1) + "%";
        const inset = { up: `${cut} 0 0 0`, down: `0 0 ${cut} 0`, left: `0 0 0 ${cut}`, right: `0 ${cut} 0 0` }[part.fill];
        const clip = fraction > 0 ? `inset(${inset})` : "inset(100%)";
        if (shown.style.clipPath !== clip) shown.style.clipPath = clip;
      };
      shown.pull(0);
      triggers[part.id === "left" ? 0 : 1] = shown;
    } else {
      const dot = element("div", "dot", shown);
      dot.style.backgroundImage = `url("${skin.url(part.image)}")`;
      sticks[part.id === "left" ? 0 : 1] = { ring: shown, dot, trail: [], past: [], reach: part.travel / 40 };
    }
  });
  element("div", "title", node, `P${player} \u00b7 ${pad.descriptor.replace(/ - [^-]*$/, "")}`).title = pad.descriptor;
  return { node, buttons, triggers, sticks };
}

/** A board drawn from a skin's face: its keys by name, as buildKeyboard's (keyboard.js). */
export function buildSkinKeyboard(parent, skin, face) {
  const keys = new Map();
  buildFace(parent, skin, face, "keyboard skinned", (part, shown) => {
    shown.dataset.key = part.id;
    keys.set(part.id, shown);
  });
  return keys;
}
