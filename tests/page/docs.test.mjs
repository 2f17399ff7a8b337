// The parameter table is the one list: the README's table, the man page's
// list, cv_receiver --help and the parts the receiver knows must say what
// it says.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { test } from "node:test";

import { PARAMETERS, PARTS } from "../../src/receiver/overlay/params.js";
import { SIZES } from "../../src/receiver/overlay/sizes.js";

const root = new URL("../../", import.meta.url);
const read = (path) => readFileSync(new URL(path, root), "utf8");
// The ones a user sets: the token comes with the printed address.
const documented = PARAMETERS.filter((p) => p.type !== "secret").map((p) => p.name).sort();

test("the README's parameter table has a row for each parameter, and no other", () => {
  const readme = read("README.md");
  const table = readme.slice(readme.indexOf("| Parameter | Meaning |"));
  const rows = table.slice(0, table.indexOf("\n\n")).split("\n").slice(2);
  const names = rows.map((row) => row.match(/^\| `([a-z-]+)=/)?.[1]).filter(Boolean);
  assert.equal(names.length, rows.length, "a row that names no parameter");
  assert.deepEqual([...new Set(names)].sort(), documented);
});

test("the man page lists each parameter, and no other", () => {
  const page = read("docs/man/cv_receiver.1.in");
  const section = page.slice(page.indexOf(".Sh OVERLAY PAGE"), page.indexOf(".Sh EXIT STATUS"));
  const names = [...section.matchAll(/^\.It Li ([a-z-]+)=/gm)].map((m) => m[1]);
  assert.deepEqual([...new Set(names)].sort(), documented);
});

test("the README and the man page list the browser source's sizes as the setup page offers them", () => {
  const readme = read("README.md");
  const table = readme.slice(readme.indexOf("| What it shows | Parameters | Width \u00d7 height |"));
  const rows = table.slice(0, table.indexOf("\n\n")).split("\n").slice(2)
    .map((row) => row.match(/^\| (.+) \| (?:`(.*)`|\(none\)) \| (\d+) \u00d7 (\d+) \|$/).slice(1))
    .map(([label, query, w, h]) => [label, query || "", +w, +h]);
  assert.deepEqual(rows, SIZES);
  const page = read("docs/man/cv_receiver.1.in");
  const listed = [...page.matchAll(/^\.It (.+) Ta (?:Li (\S+)|\(none\)) Ta (\d+)\\\(mu(\d+)$/gm)]
    .map(([, label, query, w, h]) => [label, query || "", +w, +h]);
  assert.deepEqual(listed, SIZES);
});

test("the receiver knows the stream's parts the page asks for", () => {
  const header = read("src/receiver/pages/page_stream.h");
  const parts = [...header.matchAll(/^\s*page_part_([a-z]+) = \d+,/gm)].map((m) => m[1]);
  assert.deepEqual(parts, PARTS);
});

test("cv_receiver --help names the setup page and every parameter", { skip: !process.env.CV_RECEIVER }, () => {
  const help = execFileSync(process.env.CV_RECEIVER, ["--help"], { encoding: "utf8" });
  assert.match(help, /\/setup/);
  for (const name of documented) assert.match(help, new RegExp(`\\b${name}=`), name);
});

// Every long option a program's --help lists is in its man page.
for (const [name, variable] of [["cv_client", "CV_CLIENT"], ["cv_receiver", "CV_RECEIVER"]])
  test(`the man page of ${name} names every option it accepts`, { skip: !process.env[variable] }, () => {
    const help = execFileSync(process.env[variable], ["--help"], { encoding: "utf8" });
    const options = [...help.matchAll(/^\s+(?:-\w, )?--([a-z-]+)/gm)].map((m) => m[1]);
    assert.ok(options.length >= 6, help);
    const page = read(`docs/man/${name}.1.in`);
    for (const option of options) assert.ok(page.includes(`Fl \\-${option.replaceAll("-", "\\-")}`), option);
  });
