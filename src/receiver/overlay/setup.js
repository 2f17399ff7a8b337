// The setup page: every parameter of the table as a control, a live
// preview of the overlay at the browser source's size, and the address to
// paste. It reads and writes parameters only through params.js.
import { controlsMap, readControls as readStickControls } from "./controls.js";
import { element, setClass } from "./dom.js";
import { checkFields } from "./field_check.js";
import { PARAMETERS, queryOf, readParams } from "./params.js";
import { startReplayControls } from "./replay_controls.js";
import { SIZES, readSide, sizeFor } from "./sizes.js";

const own = readParams(location.search);  // the parameters it was opened with, to start from
const token = new URLSearchParams(location.search).get("token") || "";
const controls = document.getElementById("controls");
const preview = document.getElementById("preview");
const frameBox = document.getElementById("frame-box");
const stage = document.getElementById("stage");
const width = document.getElementById("width"), height = document.getElementById("height");

// Sizes streamers start from, one per set of parts (sizes.js), then their own.
const PRESETS = [...SIZES.map(([label, query, w, h]) => [`${label} (${w} \u00d7 ${h})`, w, h, query]),
  ["My own size", 0, 0, null]];
// The size follows the parts chosen until the streamer types one.
let sizeTyped = false;
// The parameters a streamer sets here; demo is the preview's own, the token comes with the address.
const SET_HERE = PARAMETERS.filter((p) => p.group && p.name !== "demo");
const LABELS = { __proto__: null, keyboard: "Keyboard", mouse: "Mouse", gamepad: "Gamepad", history: "Last chords",
  popups: "Pop-ups", log: "Input log", bars: "Key bars", board: "The board", "": "" };

let values = own.values;

function control(parameter) {
  const wrap = element("div");
  const hint = element("span", "hint", null, parameter.description);
  const name = parameter.name;
  if (parameter.type === "list") {
    wrap.append(element("span", "", null, parameter.label), hint);
    for (const value of parameter.values) {
      const label = element("label", "inline");
      const box = element("input");
      box.type = "checkbox";
      box.dataset.param = name;
      box.value = value;
      label.append(box, " " + (LABELS[value] || value));
      wrap.append(label);
    }
    return wrap;
  }
  const label = element("label", "", null, parameter.label + " ");
  let input;
  if (parameter.type === "choice") {
    input = element("select");
    for (const value of parameter.values) input.append(new Option(value, value));
  } else if (parameter.type === "flag") {
    input = element("input");
    input.type = "checkbox";
  } else {
    // Text, numbers too: what is typed is read, and marked, as the page reads it.
    input = element("input");
    input.type = "text";
    if (parameter.type === "number") input.inputMode = "decimal";
    if (name === "scale") input.placeholder = "fit the source";
    if (name === "bg") input.placeholder = "none: transparent";
    if (name === "client") input.placeholder = "the one that spoke last";
    if (name === "skin") {
      input.placeholder = "none: the drawn pads";
      input.setAttribute("list", "skins");
    }
  }
  input.dataset.param = name;
  label.append(input);
  wrap.append(label, hint, element("span", "problem"));
  return wrap;
}

// The picture of the log's keyboard stick (dirs=, buttons=): the keys in
// the places of their directions, the buttons with their names.
function drawStickMap(box, values) {
  const { controls } = readStickControls(values.dirs, values.socd, values.buttons);
  const map = controlsMap(controls);
  box.textContent = "";
  box.hidden = !map.up && !map.buttons.length;
  if (box.hidden) return;
  const stick = element("div", "stick", box), buttons = element("div", "buttons", box);
  for (const [place, arrow] of [["up", "\u2191"], ["left", "\u2190"], ["down", "\u2193"], ["right", "\u2192"]])
    element("span", "cap " + place, stick, map[place] ? `${map[place]} ${arrow}` : "");
  for (const [key, name] of map.buttons) element("span", "cap", buttons, `${key} ${name}`);
}

function buildControls() {
  const groups = new Map();
  for (const parameter of SET_HERE) {
    if (!groups.has(parameter.group)) {
      const set = element("fieldset", "", controls);
      element("legend", "", set, parameter.group);
      groups.set(parameter.group, set);
    }
    groups.get(parameter.group).append(control(parameter));
    if (parameter.name === "buttons") {
      const map = element("div");
      map.id = "stick-map";
      map.hidden = true;
      groups.get(parameter.group).append(map);
    }
  }
  const preset = document.getElementById("preset");
  PRESETS.forEach(([label], i) => preset.append(new Option(label, String(i))));
}

// The controls set from values.
function showValues() {
  for (const node of controls.querySelectorAll("[data-param]")) {
    const value = values[node.dataset.param];
    if (node.type === "checkbox" && Array.isArray(value)) node.checked = value.includes(node.value);
    else if (node.type === "checkbox") node.checked = value === true;
    else node.value = value === null || value === undefined ? "" : String(value);
  }
}

// A field's fault said under it (none: ""), and the field marked.
function mark(field, problem) {
  const said = field.id ? document.getElementById(field.id + "-problem") : field.closest("label").parentNode.querySelector(".problem");
  if (said && said.textContent !== problem) said.textContent = problem;
  setClass(field, "invalid", Boolean(problem));
  if (problem) field.setAttribute("aria-invalid", "true");
  else field.removeAttribute("aria-invalid");
}

// values from the controls, read as the page will read them: a field the
// page would change or drop is marked with what it uses instead.
function readControls() {
  const fields = [];
  for (const parameter of SET_HERE) {
    const nodes = [...controls.querySelectorAll(`[data-param="${parameter.name}"]`)];
    if (parameter.type === "list") fields.push([parameter.name, nodes.filter((n) => n.checked).map((n) => n.value).join(",")]);
    else if (parameter.type === "flag") fields.push([parameter.name, nodes[0].checked ? "1" : "0"]);
    else if (nodes[0].value !== "") fields.push([parameter.name, nodes[0].value]);
  }
  const checked = checkFields(fields, (colour) => CSS.supports("color", colour));
  for (const parameter of SET_HERE) {
    if (parameter.type === "list" || parameter.type === "flag") continue;
    mark(controls.querySelector(`[data-param="${parameter.name}"]`), checked.problems.get(parameter.name) || "");
  }
  return checked.values;
}

// The source's size: as typed, within what a browser source takes (marked
// when past it), or the parts' own while none was typed.
function sourceSize() {
  const sides = [["width", width], ["height", height]].map(([side, field]) => {
    const [pixels, problem] = readSide(side, field.value);
    mark(field, problem);
    return pixels;
  });
  return { w: sides[0] ?? SIZES[0][2], h: sides[1] ?? SIZES[0][3] };  // none typed: the first preset's
}

// The size of the parts chosen, while the streamer has typed none.
function followParts() {
  const row = sizeFor(values);
  if (sizeTyped || !row) return;
  width.value = row[2];
  height.value = row[3];
}

// The page's query for values: what differs from the defaults, and the token it was opened with.
function queryWithToken(values) {
  const query = new URLSearchParams(queryOf(values));
  if (token) query.set("token", token);
  return query;
}

// The address to paste: this receiver's page with that query.
function addressOf(values) {
  const text = queryWithToken(values).toString();
  return `${location.origin}/${text ? "?" + text : ""}`;
}

let reloadTimer = 0;
function refresh() {
  drawStickMap(document.getElementById("stick-map"), values);
  const address = addressOf(values);
  document.getElementById("url").value = address;
  const { w, h } = sourceSize();
  document.getElementById("size").value = `${w} \u00d7 ${h}`;
  // The preset names the size shown, or says it is the streamer's own.
  const named = PRESETS.findIndex(([, pw, ph]) => pw === w && ph === h);
  const preset = document.getElementById("preset");
  preset.value = String(named >= 0 ? named : PRESETS.length - 1);
  document.getElementById("copied").textContent = "";  // what was copied is no longer what is shown
  const live = document.querySelector("input[name=input]:checked").value === "live";
  const query = queryWithToken(values);
  if (!live) query.set("demo", "1");
  const source = `/?${query}`;
  // The preview at the source's size, scaled to the stage.
  const scale = Math.min(1, (stage.clientWidth - 16) / w, (stage.clientHeight - 16) / h);
  Object.assign(preview.style, { width: w + "px", height: h + "px", transform: `scale(${scale})` });
  Object.assign(frameBox.style, { width: Math.round(w * scale) + "px", height: Math.round(h * scale) + "px" });
  document.getElementById("scale-note").textContent = scale < 1
    ? `Shown at ${Math.round(scale * 100)} % of ${w} × ${h}.` : `Shown at its size, ${w} × ${h}.`;
  frameBox.dataset.scale = String(scale);
  clearTimeout(reloadTimer);
  if (preview.getAttribute("src") !== source) reloadTimer = setTimeout(() => preview.setAttribute("src", source), 120);
}

function copy(id) {
  const field = document.getElementById(id);
  const said = document.getElementById("copied");
  const done = () => { said.textContent = `Copied: ${field.value}`; };
  if (navigator.clipboard && window.isSecureContext) {
    navigator.clipboard.writeText(field.value).then(done, () => { field.select(); document.execCommand("copy"); done(); });
  } else {
    field.select();
    document.execCommand("copy");
    done();
  }
}

// An address pasted: what it sets, and what is wrong with it, in words.
function check(text) {
  const list = document.getElementById("problems");
  list.textContent = "";
  let url;
  try {
    url = new URL(text.trim(), location.href);
  } catch (problem) {
    element("li", "", list, "That is no address.");
    return null;
  }
  const read = readParams(url.search);
  for (const problem of read.problems) element("li", "", list, problem);
  if (!read.problems.length) element("li", "fine", list, "Every parameter of it is one the page knows.");
  return read.values;
}

// What the preview's page says (its title: a skin or layout file it could
// not use, a scale too large, no client yet), under the preview: a
// transparent page says it nowhere else.
const previewSays = document.getElementById("preview-says");
function showPreviewTitle() {
  const said = (preview.contentDocument?.title || "").replace(/^cv_client overlay( \u2014 )?/, "");
  const text = said ? "The page says: " + said : "";
  if (previewSays.textContent !== text) previewSays.textContent = text;
  previewSays.hidden = !said;
}
preview.addEventListener("load", () => {
  showPreviewTitle();
  const title = preview.contentDocument?.querySelector("title");
  if (title) new MutationObserver(showPreviewTitle).observe(title, { childList: true, characterData: true, subtree: true });
});

// The skins the receiver has (--overlay-dir's skins/), offered by the
// skin's field, and named in its hint.
async function offerSkins() {
  const field = controls.querySelector('[data-param="skin"]');
  if (!field) return;
  let skins = [];
  try {
    const answer = await fetch("/skins/");
    if (answer.ok) skins = (await answer.json()).filter((name) => typeof name === "string");
  } catch {
    return;  // the hint stays as it was
  }
  const list = element("datalist");
  list.id = "skins";
  for (const skin of skins) list.append(new Option(skin, skin));
  field.after(list);
  field.closest("div").querySelector(".hint").textContent = skins.length
    ? `an image skin for the pads and the board; the receiver has: ${skins.join(", ")}`
    : "an image skin for the pads and the board: the receiver has none (put one in skins/NAME in its --overlay-dir)";
}

buildControls();
offerSkins();
showValues();
values = readControls();
followParts();
if (own.problems.length) check(location.href);
function changed(event) {
  if (event.target === width || event.target === height) sizeTyped = true;
  values = readControls();
  followParts();
  refresh();
}
controls.addEventListener("input", changed);
controls.addEventListener("change", changed);
document.getElementById("preset").addEventListener("change", (event) => {
  event.stopPropagation();  // a size chosen, not typed
  const [, w, h, query] = PRESETS[+event.target.value];
  if (!w) return;
  width.value = w;
  height.value = h;
  sizeTyped = false;
  if (query !== null) {
    values = readParams(query).values;
    showValues();
    values = readControls();
  }
  refresh();
});
for (const radio of document.querySelectorAll("input[name=input]")) radio.addEventListener("change", refresh);
document.getElementById("behind").addEventListener("change", (event) => {
  stage.className = event.target.value;
});
stage.className = "checker";
for (const button of document.querySelectorAll("[data-copy]")) button.addEventListener("click", () => copy(button.dataset.copy));
const pasted = document.getElementById("pasted");
pasted.addEventListener("input", () => check(pasted.value));
document.getElementById("load").addEventListener("click", () => {
  const read = check(pasted.value);
  if (!read) return;
  values = read;
  showValues();
  refresh();
});
addEventListener("resize", refresh);
refresh();

// A receiver that plays recordings back: its controls.
startReplayControls(document.getElementById("replay"), token);
