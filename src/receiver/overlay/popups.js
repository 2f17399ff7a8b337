// Key pop-ups: what the events make of a client's badges (no DOM), and how
// they are drawn. stayMs: how long a released badge stays before it fades
// (fade=).
import { element } from "./dom.js";

const POPUP_FADE_MS = 300;
const POPUPS_MAX = 8;

let popupSerial = 0;

/** A client's badges, made on first use. */
export function badgesOf(client) {
  if (!client.badges) client.badges = [];
  return client.badges;
}

/**
 * A chord (or a mouse button, a wheel notch) pressed: the last badge again
 * while it is still shown counts it once more ("W ×3"); otherwise a new one.
 * held names what keeps the badge held (a key, "mouse:1"), or nothing.
 */
export function popupPress(client, text, held, now, stayMs) {
  const badges = badgesOf(client);
  const last = badges[badges.length - 1];
  if (last && last.text === text && (last.upAt === null || now - last.upAt < stayMs)) {
    last.count += 1;
    last.downAt = now;
    last.upAt = held ? null : now;
    last.held = held;
    return;
  }
  badges.push({ id: ++popupSerial, text, count: 1, downAt: now, upAt: held ? null : now, held });
  if (badges.length > POPUPS_MAX) badges.shift();
}

/** A key or button let go: its badge starts to stay, then fades. */
export function popupRelease(client, held, now) {
  for (const badge of badgesOf(client)) if (badge.held === held && badge.upAt === null) badge.upAt = now;
}

/**
 * Draws the badges into node (the .popups panel), keeping the elements of
 * badges already drawn. \returns when the page must draw again to move a
 * held badge's time or a fade on (ms from now), or null.
 */
export function renderPopups(node, client, now, stayMs) {
  client.badges = badgesOf(client).filter((badge) => badge.upAt === null || now - badge.upAt < stayMs + POPUP_FADE_MS);
  const drawn = new Map([...node.children].map((child) => [+child.dataset.badge, child]));
  let next = null;
  const soon = (ms) => { next = next === null ? ms : Math.min(next, ms); };
  for (const badge of client.badges) {
    let item = drawn.get(badge.id);
    if (!item) {
      item = element("div", "badge");
      item.dataset.badge = badge.id;
      element("span", "text", item);
      element("span", "time", item);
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
    const fading = !held && now - badge.upAt >= stayMs;
    item.classList.toggle("fading", fading);
    if (held) soon(100);
    else soon(fading ? stayMs + POPUP_FADE_MS - (now - badge.upAt) : stayMs - (now - badge.upAt));
  }
  for (const gone of drawn.values()) gone.remove();
  return next;
}
