// The mouse part: five buttons, the wheel's notches as short flashes, and a
// dial of the recent movement: the pointer's direction and speed, or
// (mouse=motion) the aim's own way over the last fraction of a second, the
// mouse's counts as the client reads them, which no screen edge holds back.
import { element, setClass, svgElement } from "./dom.js";
import { AIM_MS, holds, tapOf } from "./state.js";

const MOTION_FRESH_MS = 240;

/** The mouse's elements in parent; view: "pointer" or "motion", what its dial shows. */
export function buildMouse(parent, view = "pointer") {
  const mouse = element("div", "mouse", parent);
  const body = element("div", "body", mouse);
  const parts = {
    buttons: { 1: element("div", "btn left", body), 2: element("div", "btn right", body),
      3: element("div", "btn middle", body), 4: element("div", "side b4", mouse), 5: element("div", "side b5", mouse) },
    wheel: { up: element("div", "wheel up", body), down: element("div", "wheel down", body),
      left: element("div", "hwheel left", body), right: element("div", "hwheel right", body) },
  };
  const dial = element("div", "dial", body);
  if (view === "motion") {
    dial.classList.add("aim");
    // The dial's own units: its radius is 50, its centre 0, 0.
    const svg = svgElement("svg", "", dial);
    svg.setAttribute("viewBox", "-50 -50 100 100");
    parts.trail = svgElement("polyline", "trail", svg);
  } else {
    parts.needle = element("div", "needle", dial);
  }
  return parts;
}

/**
 * The aim's trail at nowExact (the records' timeline), the newest motion at
 * the dial's centre and the older ones behind it, a count a pixel at scale 1
 * over sensitivity, in the dial's units of unit pixels a key: what lies past
 * the dial's edge is cut by it.
 */
export function aimTrail(aim, nowExact, sensitivity, unit) {
  const pxPerUnit = (unit * 1.2) / 100;  // the dial is 1.2 keys wide, 100 of its units
  const scale = 1 / sensitivity / pxPerUnit;
  const fresh = aim.filter((motion) => nowExact - motion.t <= AIM_MS);
  let x = 0, y = 0;
  const points = ["0,0"];
  for (let i = fresh.length - 1; i >= 0; i -= 1) {
    x -= fresh[i].dx * scale;
    y -= fresh[i].dy * scale;
    points.push(`${x.toFixed(1)},${y.toFixed(1)}`);
  }
  return points.length > 1 ? points.join(" ") : "";
}

/**
 * The mouse brought up to the client at now (nowExact on the records'
 * timeline); sensitivity: mouse=motion's counts a pixel. \returns when it
 * must be drawn again (a flash or the dial fading, ms from now), or null.
 */
export function updateMouse(mouse, client, now, nowExact = now, sensitivity = 1, unit = 40) {
  let again = null;
  const soon = (ms) => { again = again === null ? ms : Math.min(again, ms); };
  for (const [button, node] of Object.entries(mouse.buttons))
    setClass(node, "down", holds(client, "buttons", +button) || tapOf(client, "mouse:" + button) !== undefined);
  for (const [which, node] of Object.entries(mouse.wheel)) {
    const until = client.wheel[which] || 0;
    setClass(node, "flash", until > now);
    if (until > now) soon(until - now + 5);
  }
  if (mouse.trail) {
    const points = aimTrail(client.aim, nowExact, sensitivity, unit);
    if (mouse.trail.getAttribute("points") !== points) mouse.trail.setAttribute("points", points);
    if (points) soon(16);  // it moves on as it fades
    return again;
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
