// demo=1: input of the page's own, as a receiver would stream it, so that a
// streamer can set the page up without playing: a client typing, a mouse
// going round and clicking, a pad's buttons and sticks.

const WORD = ["C", "V", "SPACE", "W", "A", "S", "D"];
const PAD = "Demo Pad - XBox One";

/**
 * Calls on.events(list) with demo events from now on, as the stream's would
 * come; lanes: the key bars' keys, typed in turn instead (none: a word);
 * pad: whether a pad is played too (the page shows pads), else none is
 * sent, as from a client without one.
 */
export function playDemo(on, { lanes = [], pad = true } = {}) {
  const word = lanes.length ? lanes : WORD;
  const client = "demo";
  const send = (...all) => {
    const events = all.filter((e) => pad || !e.event.startsWith("gamepad_"));
    if (events.length) on.events(events.map((e) => ({ client, connection: 1, mask: 0, ...e })));
  };
  send({ event: "hello", pads: [], keys: [], buttons: [] }, { event: "gamepad_added", id: 1, descriptor: PAD });
  let step = 0;
  setInterval(() => {
    const key = word[step % word.length];
    const shift = !lanes.length && step % word.length === 0;
    if (shift) send({ event: "key_pressed", key: "SHIFT_L", mask: 1 });
    send({ event: "key_pressed", key, mask: shift ? 1 : 0 });
    setTimeout(() => {
      send({ event: "key_released", key, mask: shift ? 1 : 0 });
      if (shift) send({ event: "key_released", key: "SHIFT_L", mask: 0 });
    }, 180);
    // What is let go is what was pressed: the step has moved on by then.
    if (step % 3 === 0) {
      const button = 1 + (step % 2);
      send({ event: "mouse_pressed", button });
      setTimeout(() => send({ event: "mouse_released", button }), 120);
    }
    const padButton = step % 4;
    send({ event: "gamepad_button_down", id: 1, button: padButton });
    setTimeout(() => send({ event: "gamepad_button_up", id: 1, button: padButton }), 200);
    step += 1;
  }, 450);
  let angle = 0;
  setInterval(() => {
    angle += 0.25;
    const x = Math.round(640 + 200 * Math.cos(angle)), y = Math.round(360 + 200 * Math.sin(angle));
    send({ event: "mouse_moved", x, y },
      { event: "gamepad_axis", id: 1, axis: 0, value: Math.round(26000 * Math.cos(angle)) },
      { event: "gamepad_axis", id: 1, axis: 1, value: Math.round(26000 * Math.sin(angle)) },
      { event: "gamepad_axis", id: 1, axis: 5, value: Math.round(16000 + 16000 * Math.sin(angle / 2)) });
  }, 50);
}
