// Key pop-ups and counters of the overlay page: what the events make of a
// client's badges and counts, and how they are drawn. overlay.js calls
// these as events come and frames are drawn (it is loaded after this file).
"use strict";

const popupParams = new URLSearchParams(location.search);
// fade=: seconds a released badge stays before it fades (0.3 s) and goes.
const POPUP_STAY_MS = 1000 * Math.min(30, Math.max(0.1, parseFloat(popupParams.get("fade")) || 1.5));
const POPUP_FADE_MS = 300;
const POPUPS_MAX = 8;
// counters=1: presses on the caps, and the totals, keys a second and
// actions a minute over sliding windows. They count from the client's
// connection: a client that reconnects starts again from nothing.
const COUNTERS = popupParams.get("counters") === "1" || popupParams.get("counters") === "on";
const KPS_WINDOW_MS = 1000;
const APM_WINDOW_MS = 60000;

let popupSerial = 0;

// A client's badges and counts, made on first use.
function popupsOf(client) {
  if (!client.popups) client.popups = { badges: [], keys: new Map(), total: 0, presses: [], actions: [] };
  return client.popups;
}

// A chord (or a mouse button, a wheel notch) pressed: the last badge again
// while it is still shown counts it once more ("W ×3"); otherwise a new one.
// held names what keeps the badge held (a key, "mouse:1"), or nothing.
function popupPress(client, text, held, now) {
  const state = popupsOf(client);
  const last = state.badges[state.badges.length - 1];
  if (last && last.text === text && (last.upAt === null || now - last.upAt < POPUP_STAY_MS)) {
    last.count += 1;
    last.downAt = now;
    last.upAt = held ? null : now;
    last.held = held;
    return;
  }
  state.badges.push({ id: ++popupSerial, text, count: 1, downAt: now, upAt: held ? null : now, held });
  if (state.badges.length > POPUPS_MAX) state.badges.shift();
}

// A key or button let go: its badge starts to stay, then fades.
function popupRelease(client, held, now) {
  if (!client.popups) return;
  for (const badge of client.popups.badges) if (badge.held === held && badge.upAt === null) badge.upAt = now;
}

// A key press (auto-repeat excluded) or a mouse button press, counted.
function countPress(client, key, now) {
  const state = popupsOf(client);
  if (key !== null) {
    state.keys.set(key, (state.keys.get(key) || 0) + 1);
    state.total += 1;
    state.presses.push(now);
  }
  state.actions.push(now);
}

// What the counters say now, the windows moved on to now.
function counterFigures(client, now) {
  const state = popupsOf(client);
  while (state.presses.length && now - state.presses[0] >= KPS_WINDOW_MS) state.presses.shift();
  while (state.actions.length && now - state.actions[0] >= APM_WINDOW_MS) state.actions.shift();
  return { total: state.total, kps: state.presses.length, apm: state.actions.length };
}

// Draws the badges into node (the .popups panel), keeping the elements of
// badges already drawn. Returns when the page must draw again to move a
// held badge's time or a fade on (ms from now), or null.
function renderPopups(node, client, now) {
  const state = popupsOf(client);
  state.badges = state.badges.filter((badge) => badge.upAt === null || now - badge.upAt < POPUP_STAY_MS + POPUP_FADE_MS);
  const drawn = new Map([...node.children].map((child) => [+child.dataset.badge, child]));
  let next = null;
  const soon = (ms) => { next = next === null ? ms : Math.min(next, ms); };
  for (const badge of state.badges) {
    let item = drawn.get(badge.id);
    if (!item) {
      item = document.createElement("div");
      item.className = "badge";
      item.dataset.badge = badge.id;
      item.append(document.createElement("span"), document.createElement("span"));
      item.children[0].className = "text";
      item.children[1].className = "time";
    }
    node.appendChild(item);  // in order, the newest last
    drawn.delete(badge.id);
    const text = badge.count > 1 ? `${badge.text} \u00d7${badge.count}` : badge.text;
    if (item.children[0].textContent !== text) item.children[0].textContent = text;
    const held = badge.upAt === null;
    // How long it is held, once that is long enough to say.
    const heldMs = (held ? now : badge.upAt) - badge.downAt;
    const time = heldMs >= 300 ? (heldMs / 1000).toFixed(1) + " s" : "";
    if (item.children[1].textContent !== time) item.children[1].textContent = time;
    item.classList.toggle("held", held);
    const fading = !held && now - badge.upAt >= POPUP_STAY_MS;
    item.classList.toggle("fading", fading);
    if (held) soon(100);
    else soon(fading ? POPUP_STAY_MS + POPUP_FADE_MS - (now - badge.upAt) : POPUP_STAY_MS - (now - badge.upAt));
  }
  for (const gone of drawn.values()) gone.remove();
  return next;
}

// The counters' panel and the caps' heat (the share of the most pressed
// key's count). Returns when the windows move on (ms), or null.
function renderCounters(node, keys, client, now) {
  const state = popupsOf(client);
  const figures = counterFigures(client, now);
  const text = `${figures.total} presses \u00b7 ${figures.kps} KPS \u00b7 ${figures.apm} APM`;
  if (node.textContent !== text) node.textContent = text;
  if (keys) {
    const most = Math.max(1, ...state.keys.values());
    for (const [name, key] of keys) {
      const count = state.keys.get(name) || 0;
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
  return state.actions.length ? 250 : null;
}
