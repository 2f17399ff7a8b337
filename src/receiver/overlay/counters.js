// Counters (counters=1): presses on the caps, and total presses, keys a
// second (and the most in a second) and actions a minute over sliding
// windows, from the receiver's totals for the client on (no DOM but in
// renderCounters).
const KPS_WINDOW_MS = 1000;
const APM_WINDOW_MS = 60000;

/**
 * A client's counts, made on first use from the totals the receiver keeps
 * for its name (its hello's: a page reloaded, or the client back, goes on
 * from them), counted on from there.
 */
export function countsOf(client) {
  if (!client.counts) {
    const totals = client.totals && typeof client.totals === "object" ? client.totals : {};
    const keys = new Map(Object.entries(totals.keys && typeof totals.keys === "object" ? totals.keys : {})
      .filter(([, count]) => Number.isFinite(count)));
    client.counts = { keys, total: Number.isFinite(totals.presses) ? totals.presses : 0, presses: [], actions: [],
      maxKps: Number.isFinite(totals.max_kps) ? totals.max_kps : 0 };
  }
  return client.counts;
}

/** A key press (auto-repeat excluded; key null for a mouse button's press), counted. */
export function countPress(client, key, now) {
  const counts = countsOf(client);
  if (key !== null) {
    counts.keys.set(key, (counts.keys.get(key) || 0) + 1);
    counts.total += 1;
    counts.presses.push(now);
  }
  counts.actions.push(now);
}

/** What the counters say now, the windows moved on to now. */
export function counterFigures(client, now) {
  const counts = countsOf(client);
  while (counts.presses.length && now - counts.presses[0] >= KPS_WINDOW_MS) counts.presses.shift();
  while (counts.actions.length && now - counts.actions[0] >= APM_WINDOW_MS) counts.actions.shift();
  counts.maxKps = Math.max(counts.maxKps, counts.presses.length);
  return { total: counts.total, kps: counts.presses.length, maxKps: counts.maxKps, apm: counts.actions.length };
}

/**
 * The counters' panel and the caps' heat (the share of the most pressed
 * key's count). \returns when the windows move on (ms), or null.
 */
export function renderCounters(node, keys, client, now) {
  const counts = countsOf(client);
  const figures = counterFigures(client, now);
  const text = `${figures.total} presses \u00b7 ${figures.kps} KPS (most ${figures.maxKps}) \u00b7 ${figures.apm} APM`;
  // The line on a plate of its own, so that it reads over any footage.
  if (!node.firstChild) node.appendChild(document.createElement("span")).className = "plate";
  if (node.firstChild.textContent !== text) node.firstChild.textContent = text;
  if (keys) {
    const most = Math.max(1, ...counts.keys.values());
    for (const [name, key] of keys) {
      const count = counts.keys.get(name) || 0;
      const shown = count ? String(count) : "";
      if (!key.count) {
        if (!count) continue;
        key.count = document.createElement("span");
        key.count.className = "count";
        key.appendChild(key.count);
      }
      if (key.count.textContent !== shown) key.count.textContent = shown;
      const heat = (count / most).toFixed(2);
      if (key.heat !== heat) {
        key.heat = heat;
        key.style.setProperty("--heat", heat);
      }
    }
  }
  return counts.actions.length ? 250 : null;
}
