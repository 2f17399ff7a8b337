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
 * A bar's length in pixels, from its press to its release (now while held)
 * at pxPerMs; at least minPx, so that the shortest tap shows.
 */
export function barLength(bar, now, pxPerMs, minPx = 2) {
  return Math.max(minPx, ((bar.up ?? now) - bar.down) * pxPerMs);
}

// A track's length in units of a key, by the way its bars scroll.
const TRACK_UNITS = { up: 8, down: 8, left: 12, right: 12 };

/**
 * Builds the lanes of keys in parent: each a track and its key with its
 * count. A track's bars sit on a strip of their own, which the compositor
 * scrolls (an animation at the lane's speed): a bar is touched only when it
 * is pressed, let go or goes, and a frame of bars scrolling costs the page
 * nothing.
 */
export function buildBars(parent, keys, dir, label) {
  const box = element("div", "bars dir-" + dir, parent);
  box.style.setProperty("--track", String(TRACK_UNITS[dir]));  // the tracks' length, in the CSS's units
  const lanes = new Map();
  for (const key of keys) {
    const lane = element("div", "lane", box);
    lane.dataset.key = key;
    const strip = element("div", "strip", element("div", "track", lane));
    const name = element("div", "name", lane);
    element("span", "legend", name, label(key));
    const count = element("span", "count", name, "0");
    lanes.set(key, { strip, count, drawn: [], base: null, scroll: null, pxPerMs: 0 });
  }
  return { box, lanes, dir };
}

// A strip's scroll is this long; a lane never empty for as long is begun anew.
const SCROLL_MS = 10 * 60 * 1000;

/**
 * Draws a client's bars into its lanes at now, at speed (pixels a second at
 * scale 1) and the page's unit (pixels a key). A held bar is drawn from its
 * press to past the lane's head, which cuts it there, so that it grows as
 * the strip scrolls, untouched. \returns the time until a bar is to be
 * drawn anew (the oldest scrolled off its track, a held one's ends moved
 * on), or null.
 */
export function drawBars(view, bars, now, speed, unit) {
  let again = null;
  const pxPerMs = (speed / 1000) * (unit / 40);
  const trackPx = TRACK_UNITS[view.dir] * unit;
  const vertical = view.dir === "up" || view.dir === "down";
  const away = view.dir === "up" || view.dir === "left" ? -1 : 1;  // the sign of a move away from the key
  const move = (px) => (vertical ? `translateY(${px.toFixed(1)}px)` : `translateX(${px.toFixed(1)}px)`);
  const laneMs = trackPx / pxPerMs;
  bars.prune(now, laneMs);
  for (const [key, lane] of bars.lanes) {
    const drawn = view.lanes.get(key);
    if (!drawn) continue;
    const text = String(lane.count);
    if (drawn.count.textContent !== text) drawn.count.textContent = text;
    while (drawn.drawn.length < lane.bars.length) drawn.drawn.push(element("div", "bar", drawn.strip));
    while (drawn.drawn.length > lane.bars.length) drawn.drawn.shift().remove();  // the oldest went
    if (!lane.bars.length) {  // the strip's time 0 taken anew with its next bar
      if (drawn.scroll) drawn.scroll.cancel();
      drawn.scroll = null;
      drawn.base = null;
      continue;
    }
    // The strip scrolls from its first bar's press at the lane's speed; a
    // new speed (the page's unit changed) or a long scroll begins it anew.
    if (drawn.base === null || drawn.pxPerMs !== pxPerMs || now - drawn.base > SCROLL_MS - 60000) {
      if (drawn.scroll) drawn.scroll.cancel();
      drawn.base = lane.bars[0].down;
      drawn.pxPerMs = pxPerMs;
      drawn.scroll = drawn.strip.animate([{ transform: move(0) }, { transform: move(away * SCROLL_MS * pxPerMs) }],
        { duration: SCROLL_MS, easing: "linear", fill: "forwards" });
      drawn.scroll.startTime = drawn.base;  // the document's timeline: performance.now()'s clock
    }
    lane.bars.forEach((bar, i) => {
      // On the strip, where its near end was when it was let go; a held
      // bar's near end a lane's length ahead of now, beyond the head, and
      // its far end its press, or once that is off the track a lane's
      // length back: looked at again in half a lane's time, before either
      // can show.
      const far = bar.up === null ? Math.max(bar.down, now - laneMs) : bar.down;
      const near = bar.up ?? now + laneMs;
      const length = bar.up === null ? (near - far) * pxPerMs : barLength(bar, now, pxPerMs);
      const node = drawn.drawn[i];
      const transform = move(-away * (near - drawn.base) * pxPerMs);
      if (node.style.transform !== transform) node.style.transform = transform;
      const size = length.toFixed(1) + "px";
      if ((vertical ? node.style.height : node.style.width) !== size) node.style[vertical ? "height" : "width"] = size;
      node.classList.toggle("held", bar.up === null);
    });
    // The oldest let go scrolls off the track's end then.
    const oldest = lane.bars[0];
    if (oldest.up !== null) {
      const off = Math.max(16, oldest.up + laneMs - now + 1);
      again = again === null ? off : Math.min(again, off);
    }
    if (lane.bars.some((bar) => bar.up === null)) again = Math.min(again ?? Infinity, 250, laneMs / 2);
  }
  return again;
}
