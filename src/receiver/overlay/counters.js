// Counters (counters=on or graph): presses on the caps, and total presses,
// keys a second (and the most in a second), clicks a second and actions a
// minute over sliding windows, and with counters=graph the keys a second
// of the last graph= seconds, drawn with their most marked. Presses are
// counted at their records' own times (clock.js), from the receiver's
// totals for the client on. No DOM but in renderCounters.
import { element, svgElement } from "./dom.js";

const KPS_WINDOW_MS = 1000;
const APM_WINDOW_MS = 60000;
const GRAPH_STEP_MS = 250;  // a point of the graph: the most keys a second reached in it
const GRAPH_POINTS_MAX = (600 * 1000) / GRAPH_STEP_MS;  // the points of the longest graph= (ten minutes)

/**
 * A client's counts, made on first use from the totals the receiver keeps
 * for its name (its hello's, heard at client.totalsAt: a page reloaded, or
 * the client back, goes on from them, its graph and its windows too),
 * counted on from there.
 */
export function countsOf(client) {
  if (!client.counts) {
    const totals = client.totals && typeof client.totals === "object" ? client.totals : {};
    const keys = new Map(Object.entries(totals.keys && typeof totals.keys === "object" ? totals.keys : {})
      .filter(([, count]) => Number.isFinite(count)));
    client.counts = { keys, total: Number.isFinite(totals.presses) ? totals.presses : 0, presses: [], clicks: [],
      actions: [], maxKps: Number.isFinite(totals.max_kps) ? totals.max_kps : 0, graph: [] };
    if (Number.isFinite(client.totalsAt)) takeHistory(client.counts, totals.history, client.totalsAt);
  }
  return client.counts;
}

// The receiver's last minutes of a client's presses, a step a quarter of a
// second, the newest the one that holds at: the graph's points (the most
// keys a second in each step, or at its start, as the page's own are), the
// last second's presses and clicks at their times, and the minute's
// actions in the middle of their steps.
function takeHistory(counts, history, at) {
  if (!history || typeof history !== "object" || history.step_ms !== GRAPH_STEP_MS) return;
  const { kps, actions } = history;
  const numbers = (list) => Array.isArray(list) && list.length === kps.length && list.length <= GRAPH_POINTS_MAX &&
    list.every((n) => Number.isInteger(n) && n >= 0 && n < 65536);
  const times = (list) => Array.isArray(list) && list.length <= 65536 &&
    list.every((us) => Number.isInteger(us) && us >= 0 && us < KPS_WINDOW_MS * 1000);
  if (!Array.isArray(kps) || !numbers(kps) || !numbers(actions)) return;
  if (!times(history.recent_keys_us) || !times(history.recent_clicks_us)) return;
  for (const us of history.recent_keys_us) counts.presses.push(at - us / 1000);
  for (const us of history.recent_clicks_us) counts.clicks.push(at - us / 1000);
  const newest = Math.floor(at / GRAPH_STEP_MS) * GRAPH_STEP_MS;
  kps.forEach((most, i) => {
    const start = newest - (kps.length - 1 - i) * GRAPH_STEP_MS;
    counts.graph.push({ at: start, kps: most });
    const middle = Math.min(at, start + GRAPH_STEP_MS / 2);
    if (at - middle < APM_WINDOW_MS) for (let n = 0; n < actions[i]; n += 1) counts.actions.push(middle);
  });
}

// The times of a window still inside it at t, the older let go.
function within(times, t, windowMs) {
  while (times.length && t - times[0] >= windowMs) times.shift();
  return times;
}

// The graph's points up to the one that holds t, each new one at the keys a
// second at its start (until a press, the window only empties); after a
// gap, only the points that are kept are walked.
function advance(counts, t) {
  const graph = counts.graph;
  const step = Math.floor(t / GRAPH_STEP_MS) * GRAPH_STEP_MS;
  const last = graph.length ? graph[graph.length - 1].at : -Infinity;
  for (let at = Math.max(last + GRAPH_STEP_MS, step - (GRAPH_POINTS_MAX - 1) * GRAPH_STEP_MS); at <= step;
    at += GRAPH_STEP_MS) {
    graph.push({ at, kps: counts.presses.filter((p) => p <= at && at - p < KPS_WINDOW_MS).length });
  }
  if (graph.length > GRAPH_POINTS_MAX) graph.splice(0, graph.length - GRAPH_POINTS_MAX);
}

/** A key press (auto-repeat excluded; key null for a mouse button's press) at t, counted. */
export function countPress(client, key, t) {
  const counts = countsOf(client);
  advance(counts, t);
  if (key !== null) {
    counts.keys.set(key, (counts.keys.get(key) || 0) + 1);
    counts.total += 1;
    counts.presses.push(t);
    const kps = within(counts.presses, t, KPS_WINDOW_MS).length;
    counts.maxKps = Math.max(counts.maxKps, kps);
    const point = counts.graph[counts.graph.length - 1];
    point.kps = Math.max(point.kps, kps);
  } else {
    counts.clicks.push(t);
  }
  counts.actions.push(t);
}

/** What the counters say now, the windows moved on to now. */
export function counterFigures(client, now) {
  const counts = countsOf(client);
  advance(counts, now);
  return { total: counts.total, kps: within(counts.presses, now, KPS_WINDOW_MS).length, maxKps: counts.maxKps,
    cps: within(counts.clicks, now, KPS_WINDOW_MS).length, apm: within(counts.actions, now, APM_WINDOW_MS).length };
}

/**
 * The graph's points of the last seconds at now (the oldest first, the
 * one that holds now last), and the most of them. \returns { points: [kps],
 * most }.
 */
export function graphPoints(client, now, seconds) {
  const counts = countsOf(client);
  advance(counts, now);
  const wanted = Math.round((seconds * 1000) / GRAPH_STEP_MS);
  const points = counts.graph.slice(-wanted).map((point) => point.kps);
  while (points.length < wanted) points.unshift(0);
  return { points, most: Math.max(0, ...points) };
}

// The graph's drawing: an SVG area of the points (the newest at the right),
// a line at their most and its figure; the points' text compared, so that
// an unchanged graph is not touched.
function drawGraph(box, points, most) {
  if (!box.firstChild) {
    const svg = svgElement("svg", "", box);
    svg.setAttribute("preserveAspectRatio", "none");
    svgElement("polygon", "area", svg);
    svgElement("line", "most", svg);
    element("span", "most-figure plate", box);
  }
  const top = Math.max(4, most);  // a graph of 1 or 2 a second is not drawn as full
  const shape = points.map((kps, i) => `${i},${(1 - kps / top).toFixed(3)}`).join(" ");
  const svg = box.firstChild;
  if (box.dataset.shape === shape + top) return;
  box.dataset.shape = shape + top;
  svg.setAttribute("viewBox", `0 0 ${points.length - 1} 1`);
  svg.firstChild.setAttribute("points", `0,1 ${shape} ${points.length - 1},1`);
  const line = svg.lastChild, at = (1 - most / top).toFixed(3);
  for (const [name, value] of [["x1", 0], ["x2", points.length - 1], ["y1", at], ["y2", at]]) line.setAttribute(name, value);
  line.style.visibility = most ? "" : "hidden";
  const figure = box.lastChild;
  figure.textContent = most ? `most ${most}` : "";
  figure.style.top = `calc(6px + (100% - 9px) * ${at})`;  // the line's height in the plot (the CSS's insets)
  figure.hidden = !most;
}

/**
 * Whether a count's text fits on a cap units keys wide at unit pixels a key:
 * its digits at the count's size (the CSS's: a fifth of a key, at least
 * 12 px; a digit about 0.64 of it) with its padding, in the cap's width
 * inside its border and gap.
 */
export function countFits(text, units, unit) {
  const font = Math.max(12, unit * 0.2);
  return text.length * 0.64 * font + 4 <= units * unit * 0.9 - 2;
}

/**
 * The counters' panel and the caps' heat (the share of the most pressed
 * key's count); graphSeconds: the graph's span, or 0 for none; unit: the
 * page's pixels a key, by which a cap's count is hidden where it would not
 * fit on its cap (a cap's width in keys is its .units). \returns when the
 * windows move on (ms), or null.
 */
export function renderCounters(node, keys, client, now, graphSeconds = 0, unit = 40) {
  const counts = countsOf(client);
  const figures = counterFigures(client, now);
  // The line on a plate of its own, so that it reads over any footage; a
  // phrase each, kept whole: where the line is too long for the source,
  // the last phrases go (the CSS wraps them out of sight), never a part.
  const phrases = [`${figures.total} presses`, ` \u00b7 ${figures.kps} KPS (most ${figures.maxKps})`,
    ` \u00b7 ${figures.cps} CPS`, ` \u00b7 ${figures.apm} APM`];
  if (!node.firstChild) {
    const plate = element("span", "plate line", node);
    for (let i = 0; i < phrases.length; i += 1) element("span", "phrase", plate);
  }
  phrases.forEach((text, i) => {
    const phrase = node.firstChild.children[i];
    if (phrase.textContent !== text) phrase.textContent = text;
  });
  let graphing = false;
  if (graphSeconds) {
    const box = node.querySelector(".graph") || element("div", "graph", node);
    const { points, most } = graphPoints(client, now, graphSeconds);
    drawGraph(box, points, most);
    graphing = most > 0;
  }
  if (keys) {
    const most = Math.max(1, ...counts.keys.values());
    for (const [name, key] of keys) {
      const count = counts.keys.get(name) || 0;
      const shown = count ? String(count) : "";
      if (!key.count) {
        if (!count) continue;
        key.count = element("span", "count", key);
      }
      if (key.count.textContent !== shown) key.count.textContent = shown;
      const hidden = !countFits(shown, key.units || 1, unit);
      if (key.count.hidden !== hidden) key.count.hidden = hidden;
      const heat = (count / most).toFixed(2);
      if (key.heat !== heat) {
        key.heat = heat;
        key.style.setProperty("--heat", heat);
      }
    }
  }
  return counts.actions.length || graphing ? GRAPH_STEP_MS : null;
}
