// layout-file=: a board of the user's own, a JSON file the receiver serves
// (from --overlay-dir): {"keys": [{"name", "legend", "x", "y", "width",
// "height", "shape": "iso-enter" or none}], and optionally "mouse",
// "gamepad", "history": {"x", "y"}}, all in units of one key. Read and
// checked here; no DOM.

const KEYS_MAX = 512;
const LEGEND_MAX = 24;

/**
 * The board of a parsed layout file, checked: keys with a name and a place,
 * sizes within reason, legends cut short; null for a file that says nothing
 * usable. \returns { keys: [[name, "", x, y, width, height, shape]],
 * legends: own map of name -> legend, panels: own map of part -> [x, y] or
 * null }.
 */
export function readLayoutFile(file) {
  if (typeof file !== "object" || file === null || !Array.isArray(file.keys)) return null;
  const number = (value, fallback, low, high) =>
    typeof value === "number" && Number.isFinite(value) && value >= low && value <= high ? value : fallback;
  const keys = [];
  const legends = Object.create(null);
  for (const key of file.keys.slice(0, KEYS_MAX)) {
    if (typeof key !== "object" || key === null || typeof key.name !== "string") continue;
    const x = number(key.x, null, 0, 100), y = number(key.y, null, 0, 100);
    if (x === null || y === null) continue;
    keys.push([key.name, "", x, y, number(key.width, 1, 0.25, 20), number(key.height, 1, 0.25, 10),
      key.shape === "iso-enter" ? key.shape : undefined]);
    if (typeof key.legend === "string") legends[key.name] = key.legend.slice(0, LEGEND_MAX);
  }
  if (!keys.length) return null;
  const panels = Object.create(null);
  let placed = false;
  for (const part of ["mouse", "gamepad", "history"]) {
    const at = Object.prototype.hasOwnProperty.call(file, part) ? file[part] : null;
    if (typeof at === "object" && at !== null) {
      panels[part] = [number(at.x, 0, 0, 100), number(at.y, 0, 0, 100)];
      placed = true;
    }
  }
  return { keys, legends, panels: placed ? panels : null };
}
