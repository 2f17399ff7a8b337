// A keyboard or a hitbox (leverless) as a stick, for the input log: which
// keys are directions (dirs=), how opposite directions held together
// resolve (socd=), and which keys are buttons of what name (buttons=). No DOM.

// Directions by preset: W A S D, the arrows, or a hitbox's A S D for left,
// down and right with Space for up.
const PRESETS = { __proto__: null,
  wasd: { W: "up", S: "down", A: "left", D: "right" },
  arrows: { UP: "up", DOWN: "down", LEFT: "left", RIGHT: "right" },
  hitbox: { SPACE: "up", S: "down", A: "left", D: "right" } };
export const DIRECTION_PRESETS = Object.keys(PRESETS);
export const SOCD_RULES = ["neutral", "last", "up"];
const KEY = /^[A-Z0-9_]{1,24}$/;
const LABEL = /^[^,:\s]{1,8}$/;

/**
 * The log's controls from dirs= (a preset, or up,down,left,right key
 * names), socd= and buttons= (KEY:NAME,...). \returns { controls: { dirs,
 * socd, buttons }, problems: [words] }; a part with a fault is left out.
 */
export function readControls(dirs = "", socd = "neutral", buttons = "") {
  const problems = [];
  const controls = { dirs: Object.create(null), socd: SOCD_RULES.includes(socd) ? socd : "neutral",
    buttons: Object.create(null) };
  const wanted = String(dirs || "").trim();
  if (wanted in PRESETS) Object.assign(controls.dirs, PRESETS[wanted]);
  else if (wanted) {
    const keys = wanted.split(",").map((key) => key.trim().toUpperCase());
    if (keys.length !== 4 || !keys.every((key) => KEY.test(key)) || new Set(keys).size !== 4)
      problems.push(`dirs=${wanted.slice(0, 40)} is not wasd, arrows, hitbox or four keys up,down,left,right`);
    else ["up", "down", "left", "right"].forEach((direction, i) => { controls.dirs[keys[i]] = direction; });
  }
  for (const pair of String(buttons || "").split(",").map((each) => each.trim()).filter(Boolean)) {
    const [key, label, more] = pair.split(":");
    const name = String(key || "").trim().toUpperCase();
    if (more !== undefined || !KEY.test(name) || !LABEL.test(String(label || "").trim())) {
      problems.push(`buttons=: ${pair.slice(0, 40)} is not KEY:NAME (a name of up to 8 characters)`);
      continue;
    }
    if (name in controls.dirs) problems.push(`buttons=: ${name} is a direction of dirs=`);
    else controls.buttons[name] = label.trim();
  }
  return { controls, problems };
}

/**
 * What the controls map, for a picture of them: the key of each direction
 * (null where none) and the buttons' keys with their names.
 */
export function controlsMap(controls) {
  const keyOf = (direction) => Object.keys(controls.dirs).find((key) => controls.dirs[key] === direction) || null;
  return { up: keyOf("up"), down: keyOf("down"), left: keyOf("left"), right: keyOf("right"),
    buttons: Object.entries(controls.buttons) };
}
