// Key bars (mode=bars or show=bars), the view rhythm-game and speedrun
// players use: a lane per chosen key, in which every press is a bar as long
// as the key was held, scrolling away from the lane's head at speed=
// pixels a second (dir= which way), with the lane's presses counted. The
// times are the presses' own (the record's time, on the client's clock),
// so a 5 ms tap is a sliver and two taps 20 ms apart are two bars, whatever
// batch they came in. The model is pure; drawBars puts it on the page.
import { element } from "./dom.js";

/** The lanes' keys: keys= (Z,X,C,V), else the layout file's, else Z X C V. */
export function laneKeys(keysParam, layoutKeys) {
  const given = String(keysParam || "").split(",").map((k) => k.trim().toUpperCase()).filter(Boolean);
  if (given.length) return [...new Set(given)].slice(0, 16);
  if (layoutKeys && layoutKeys.length) return layoutKeys.slice(0, 16);
  return ["Z", "X", "C", "V"];
}

/**
 * One client's lanes. A press or release is at its record's time on the
 * page's clock (clock.js).
 */
export function createBars(keys) {
  const lanes = new Map(keys.map((key) => [key, { bars: [], count: 0 }]));
  return {
    lanes,
    /** A key pressed (down) or let go at t (the page's ms). */
    note(key, down, t) {
      const lane = lanes.get(key);
      if (!lane) return false;
      const last = lane.bars[lane.bars.length - 1];
      if (down) {
        if (last && last.up === null) return false;  // a repeat of the key held
        lane.bars.push({ down: t, up: null });
        lane.count += 1;
      } else if (last && last.up === null) {
        last.up = Math.max(t, last.down);
      }
      return true;
    },
    /** Drops the bars gone past the lane's end (ms of it at its speed). */
    prune(now, laneMs) {
      for (const lane of lanes.values())
        while (lane.bars.length && lane.bars[0].up !== null && now - lane.bars[0].up > laneMs) lane.bars.shift();
    },
  };
}

/**
 * Where a bar is drawn in its lane, in pixels from the lane's head: from
 * (its release, or now while held) to its press, at pxPerMs; at least
 * minPx long, so that the shortest tap shows.
 */
export function barSpan(bar, now, pxPerMs, minPx = 2) {
  const near = (now - (bar.up ?? now)) * pxPerMs;
  const length = Math.max(minPx, ((bar.up ?? now) - bar.down) * pxPerMs);
  return { from: near, length };
}

/** Builds the lanes of keys in parent: each a track and its key with its count. */
export function buildBars(parent, keys, dir, label) {
  const box = element("div", "bars dir-" + dir, parent);
  const lanes = new Map();
  for (const key of keys) {
    const lane = element("div", "lane", box);
    lane.dataset.key = key;
    const track = element("div", "track", lane);
    const name = element("div", "name", lane);
    element("span", "legend", name, label(key));
    const count = element("span", "count", name, "0");
    lanes.set(key, { lane, track, count, drawn: [] });
  }
  return { box, lanes, dir };
}

/**
 * Draws a client's bars into its lanes at now. \returns the time until it
 * must be drawn again (16 ms while a bar is on a track), or null.
 */
export function drawBars(view, bars, now, pxPerMs, trackPx) {
  let moving = false;
  const vertical = view.dir === "up" || view.dir === "down";
  bars.prune(now, trackPx / pxPerMs);
  for (const [key, lane] of bars.lanes) {
    const drawn = view.lanes.get(key);
    if (!drawn) continue;
    const text = String(lane.count);
    if (drawn.count.textContent !== text) drawn.count.textContent = text;
    while (drawn.drawn.length < lane.bars.length) drawn.drawn.push(element("div", "bar", drawn.track));
    while (drawn.drawn.length > lane.bars.length) drawn.drawn.pop().remove();
    lane.bars.forEach((bar, i) => {
      const { from, length } = barSpan(bar, now, pxPerMs);
      const node = drawn.drawn[i];
      const shown = Math.min(length, Math.max(0, trackPx - from));
      const transform = vertical ? `translateY(${(view.dir === "up" ? -from : from).toFixed(1)}px)`
        : `translateX(${(view.dir === "left" ? -from : from).toFixed(1)}px)`;
      if (node.style.transform !== transform) node.style.transform = transform;
      const size = shown.toFixed(1) + "px";
      if ((vertical ? node.style.height : node.style.width) !== size) node.style[vertical ? "height" : "width"] = size;
      node.classList.toggle("held", bar.up === null);
      moving = moving || from < trackPx;
    });
  }
  return moving ? 16 : null;
}
