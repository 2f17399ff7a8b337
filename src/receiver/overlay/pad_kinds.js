// The gamepads' kinds: SDL's buttons by number, laid out and labelled by
// the pad's type (the descriptor's " - <type>" and its name). Data and pure
// functions.

// SDL's buttons: 0-3 south, east, west, north; 4 back, 5 guide, 6 start;
// 7, 8 the sticks; 9, 10 the shoulders; 11-14 the d-pad; 15 misc (share,
// mute, capture); 16-19 the paddles (right 1, left 1, right 2, left 2);
// 20 the touchpad.
// The back paddles by SDL's number, as an Elite pad names them: 16 and 18
// the right hand's upper and lower (P1, P2), 17 and 19 the left hand's.
export const PADDLES = { __proto__: null, 16: "P1", 17: "P3", 18: "P2", 19: "P4" };

export const PAD_LAYOUTS = { __proto__: null,
  xbox: { face: ["A", "B", "X", "Y"], shoulders: ["LB", "RB"], triggers: ["LT", "RT"], small: ["View", "Xbox", "Menu"],
    misc: "Share" },
  playstation: { face: ["\u2715", "\u25cb", "\u25a1", "\u25b3"], shoulders: ["L1", "R1"], triggers: ["L2", "R2"],
    small: ["Share", "PS", "Options"], touchpad: true },
  ps5: { face: ["\u2715", "\u25cb", "\u25a1", "\u25b3"], shoulders: ["L1", "R1"], triggers: ["L2", "R2"],
    small: ["Create", "PS", "Options"], misc: "Mute", touchpad: true },
  // Nintendo's letters where Nintendo puts them: A east, B south, X north, Y west.
  switch: { face: ["B", "A", "Y", "X"], shoulders: ["L", "R"], triggers: ["ZL", "ZR"], small: ["\u2212", "\u2302", "+"],
    misc: "\u25c9" },
  "joycon-left": { face: ["\u25bc", "\u25b6", "\u25c0", "\u25b2"], shoulders: ["SL", "SR"], small: ["", "", "\u2212"],
    misc: "\u25c9", half: true },
  "joycon-right": { face: ["B", "A", "Y", "X"], shoulders: ["SL", "SR"], small: ["", "\u2302", "+"], half: true },
  gamecube: { face: ["A", "X", "B", "Y"], shoulders: ["", "Z"], triggers: ["L", "R"], small: ["", "", "Start"] },
  generic: { face: ["1", "2", "3", "4"], shoulders: ["L1", "R1"], triggers: ["L2", "R2"], small: ["-", "\u25cf", "+"] },
};

// The layout for a descriptor ("<name> - <type>", as the client sends it).
export function padKind(descriptor) {
  if (/joy-?con/i.test(descriptor)) {
    if (/\(L\/R\)|pair|dual/i.test(descriptor)) return "switch";
    if (/\(L\)|left/i.test(descriptor)) return "joycon-left";
    if (/\(R\)|right/i.test(descriptor)) return "joycon-right";
    return "switch";
  }
  if (/ - Nintendo Switch Pro/i.test(descriptor)) return "switch";
  if (/gamecube/i.test(descriptor)) return "gamecube";
  if (/ - PS5/i.test(descriptor)) return "ps5";
  if (/ - (PS\d|PlayStation)/i.test(descriptor)) return "playstation";
  if (/ - XBox/i.test(descriptor)) return "xbox";
  return "generic";
}

// Pads known to have back paddles; others get them drawn once one is used.
export function padHasPaddles(descriptor) {
  return /elite|edge|paddle|steam/i.test(descriptor);
}

