// What the setup page's fields hold, checked as the page will read them:
// each field's fault in words (what the page uses instead, or that it is
// ignored), and the values the address is written from, which hold only
// what the page takes. No DOM.
import { readControls } from "./controls.js";
import { readParams } from "./params.js";

/**
 * fields: [name, text] of each field with something typed (a list's as its
 * words joined by commas); colourTaken(text): whether the browser takes the
 * colour (CSS.supports), asked of a bg= the table's form lets pass.
 * \returns { values, problems: Map name -> words }.
 */
export function checkFields(fields, colourTaken = () => true) {
  const { values } = readParams(new URLSearchParams(fields));
  const problems = new Map();
  for (const [name, text] of fields) {
    const [problem] = readParams(new URLSearchParams([[name, text]])).problems;
    if (problem) problems.set(name, problem);
  }
  // The log's stick keys and button names: a fault left out of the address.
  const read = readControls(values.dirs, values.socd, values.buttons);
  for (const problem of read.problems) {
    const name = problem.startsWith("dirs=") ? "dirs" : "buttons";
    if (!problems.has(name)) problems.set(name, problem + (name === "dirs" ? ": no stick keys are used" : ": left out"));
  }
  if (problems.has("dirs")) values.dirs = "";
  if (problems.has("buttons"))
    values.buttons = Object.entries(read.controls.buttons).map(([key, label]) => `${key}:${label}`).join(",");
  if (values.bg && !colourTaken(values.bg)) {
    problems.set("bg", `bg=${values.bg} is no colour the browser knows: the page stays transparent`);
    values.bg = "";
  }
  return { values, problems };
}
