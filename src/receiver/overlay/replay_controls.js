// The setup page's replay controls, shown when the receiver plays
// recordings back (cv_receiver --replay): play or pause, the speed, a step
// of a batch or a frame, and a time line to seek on. Each control is one
// GET of /replay, whose answer is where the replay is.

/** The query of /replay for a control: { action } or { speed } or { seek } (ms). */
export function replayQuery(control, token = "") {
  const query = new URLSearchParams();
  for (const [name, value] of Object.entries(control)) query.set(name, String(value));
  if (token) query.set("token", token);
  const text = query.toString();
  return "/replay" + (text ? "?" + text : "");
}

/**
 * "12.345 s / 65.000 s" for a position and a length in ms: in seconds to the
 * ms, the one form the receiver's lines and --verify give a length in.
 */
export function replayTimes(atMs, lengthMs) {
  const seconds = (ms) => `${(Math.round(Math.max(0, ms)) / 1000).toFixed(3)} s`;
  return `${seconds(atMs)} / ${seconds(lengthMs)}`;
}

/** How a control is asked for: a POST that changes, or a GET that reads (no control). */
export function replayRequest(control) {
  return { method: Object.keys(control).length ? "POST" : "GET", cache: "no-store" };
}

/** Shows the controls in box when the receiver answers /replay, and keeps them in step with it. */
export async function startReplayControls(box, token, fetchPage = fetch) {
  const ask = async (control) => {
    const answer = await fetchPage(replayQuery(control, token), replayRequest(control));
    return answer.ok ? answer.json() : null;
  };
  let state = null;
  try {
    state = await ask({});
  } catch {
    state = null;
  }
  if (!state) return false;
  box.hidden = false;
  const play = box.querySelector("#replay-play"), speed = box.querySelector("#replay-speed");
  const line = box.querySelector("#replay-line"), times = box.querySelector("#replay-times");
  const players = box.querySelector("#replay-players");
  let seeking = false;
  const show = (now) => {
    if (!now) return;
    state = now;
    play.textContent = state.playing ? "Pause" : "Play";
    if (document.activeElement !== speed) speed.value = String(Number(state.speed));
    line.max = String(Math.max(1, Math.round(state.length_ms)));
    if (!seeking) line.value = String(Math.round(state.at_ms));
    const text = replayTimes(state.at_ms, state.length_ms);
    if (times.textContent !== text) times.textContent = text;
    const who = state.players.join(", ");
    if (players.textContent !== who) players.textContent = who;
  };
  show(state);
  play.addEventListener("click", async () => show(await ask({ action: state.playing ? "pause" : "play" })));
  box.querySelector("#replay-step").addEventListener("click", async () => show(await ask({ action: "step" })));
  box.querySelector("#replay-frame").addEventListener("click", async () => show(await ask({ action: "frame" })));
  speed.addEventListener("change", async () => show(await ask({ speed: speed.value })));
  line.addEventListener("input", () => { seeking = true; });
  line.addEventListener("change", async () => {
    seeking = false;
    show(await ask({ seek: line.value }));
  });
  setInterval(async () => show(await ask({}).catch(() => null)), 500);
  return true;
}
