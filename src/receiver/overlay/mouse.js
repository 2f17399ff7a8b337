// The mouse part: five buttons, the wheel's notches as short flashes, and a
// dial of the recent movement's direction and speed.
import { element, setClass } from "./dom.js";
import { holds, tapOf } from "./state.js";

const MOTION_FRESH_MS = 240;

export function buildMouse(parent) {
  const mouse = element("div", "mouse", parent);
  const body = element("div", "body", mouse);
  const parts = {
    buttons: { 1: element("div", "btn left", body), 2: element("div", "btn right", body),
      3: element("div", "btn middle", body), 4: element("div", "side b4", mouse), 5: element("div", "side b5", mouse) },
    wheel: { up: element("div", "wheel up", body), down: element("div", "wheel down", body),
      left: element("div", "hwheel left", body), right: element("div", "hwheel right", body) },
  };
  const dial = element("div", "dial", body);
  parts.needle = element("div", "needle", dial);
  return parts;
}

/**
 * The mouse brought up to the client at now. \returns when it must be drawn
 * again (a flash or the dial fading, ms from now), or null.
 */
export function updateMouse(mouse, client, now) {
  let again = null;
  const soon = (ms) => { again = again === null ? ms : Math.min(again, ms); };
  for (const [button, node] of Object.entries(mouse.buttons))
    setClass(node, "down", holds(client, "buttons", +button) || tapOf(client, "mouse:" + button) !== undefined);
  for (const [which, node] of Object.entries(mouse.wheel)) {
    const until = client.wheel[which] || 0;
    setClass(node, "flash", until > now);
    if (until > now) soon(until - now + 5);
  }
  const fresh = client.motionAt && now - client.motionAt < MOTION_FRESH_MS;
  if (fresh) soon(250);
  // The needle is drawn full length and scaled: a transform alone, which
  // the browser moves without laying out or painting the page again.
  const length = fresh ? Math.min(1, Math.hypot(client.motion.x, client.motion.y) / 36) : 0;
  const transform = `rotate(${Math.atan2(client.motion.y, client.motion.x).toFixed(2)}rad) scaleX(${length.toFixed(2)})`;
  if (mouse.needle.style.transform !== transform) mouse.needle.style.transform = transform;
  if (!fresh) client.motion = { x: 0, y: 0 };
  return again;
}
