// The page's clock for the records' own times: a record's time (ms, on the
// client's clock) placed on the page's clock by the smallest lag seen, the
// page's time of a message less its newest record's time, so that the
// presses of one message keep their distances, whatever batch they came
// in. A message whose newest record would be placed more than RELEARN_MS
// before it came says the client's clock went back (or a connection of
// another clock came): the lag is learnt anew from it. Pure; one per client
// and source clock (the keyboard's and mouse's, the pads').
//
// Two readings: at() places a record for drawing (a bar, a tap, a pop-up),
// never after now; exact() gives it on a timeline whose distances are the
// records' own, for what is measured (a length, a rate), with nowExact()
// the same timeline's now. Live they are one. A replay tells the clock its
// pace (speed, playing): a record is then drawn at the replay's pace, and
// measured as it was recorded, at any speed.
const RELEARN_MS = 2000;

const finite = (value) => typeof value === "number" && Number.isFinite(value);

/** A client's clock: hear each message's newest record first, then place its records. */
export function createClock() {
  let lag = Infinity;
  // A replay's pace: its speed, whether it plays, and where the exact
  // timeline stood (base) at the page's since.
  let pace = null;
  const paced = (now) => pace.base + (pace.playing ? (now - pace.since) * pace.speed : 0);
  const clock = {
    /** A message heard at now whose newest record is of time newest. */
    hear(newest, now) {
      if (!finite(newest)) return;
      if (!pace) {
        lag = now - newest > lag + RELEARN_MS ? now - newest : Math.min(lag, now - newest);
        return;
      }
      if (!Number.isFinite(lag)) lag = now - newest;
      // The replay's pace is its own; a record heard ahead of it moves it on.
      const ahead = newest + lag - paced(now);
      if (ahead > 0) pace.base += ahead;
    },
    /** A replay's pace from now on: speed (1 as recorded) and whether it plays. */
    pace(speed, playing, now) {
      const base = pace ? paced(now) : now;
      pace = { speed: finite(speed) && speed > 0 ? speed : 1, playing: playing !== false, base, since: now };
    },
    /** Where on the page's clock a record of time is drawn (now for a record without one). */
    at(time, now) {
      if (!finite(time) || !Number.isFinite(lag)) return now;
      if (!pace) return Math.min(now, time + lag);
      return Math.min(now, pace.since + (time + lag - pace.base) / (pace.playing ? pace.speed : Infinity));
    },
    /** A record's time on the timeline of the records' own distances (now for one without). */
    exact(time, now) {
      if (!pace) return clock.at(time, now);
      return finite(time) && Number.isFinite(lag) ? time + lag : paced(now);
    },
    /** Now, on the exact timeline. */
    nowExact(now) {
      return pace ? paced(now) : now;
    },
  };
  return clock;
}

/** The newest keyboard or mouse record's time of each client in a message. */
export function newestOf(events) {
  return newestWhere(events, (event) => /^(key|mouse)_/.test(event.event));
}

/** The newest gamepad record's time (SDL's, in ms) of each client in a message. */
export function newestPadOf(events) {
  return newestWhere(events, (event) => /^gamepad_/.test(event.event));
}

function newestWhere(events, wanted) {
  const newest = new Map();
  for (const event of events)
    if (wanted(event) && finite(event.time) && typeof event.client === "string")
      newest.set(event.client, Math.max(newest.get(event.client) ?? -Infinity, event.time));
  return newest;
}
