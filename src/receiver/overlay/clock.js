// The page's clock for the records' own times: a record's time (ms, on the
// client's clock) placed on the page's clock by the smallest lag seen, the
// page's time of a message less its newest record's time, so that the
// presses of one message keep their distances, whatever batch they came
// in. A message whose newest record would be placed more than RELEARN_MS
// before it came says the client's clock went back (or a connection of
// another clock came): the lag is learnt anew from it. Pure; one per client.
const RELEARN_MS = 2000;

/** A client's clock: hear each message's newest record first, then place its records. */
export function createClock() {
  let lag = Infinity;
  return {
    /** A message heard at now whose newest record is of time newest. */
    hear(newest, now) {
      if (typeof newest !== "number" || !Number.isFinite(newest)) return;
      lag = now - newest > lag + RELEARN_MS ? now - newest : Math.min(lag, now - newest);
    },
    /** Where on the page's clock a record of time happened (now for a record without one). */
    at(time, now) {
      return typeof time === "number" && Number.isFinite(time) && Number.isFinite(lag) ? Math.min(now, time + lag)
        : now;
    },
  };
}

/** The newest keyboard or mouse record's time of each client in a message. */
export function newestOf(events) {
  const newest = new Map();
  for (const event of events)
    if (/^(key|mouse)_/.test(event.event) && typeof event.time === "number" && Number.isFinite(event.time) &&
        typeof event.client === "string")
      newest.set(event.client, Math.max(newest.get(event.client) ?? -Infinity, event.time));
  return newest;
}
