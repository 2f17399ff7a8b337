// client=: whose input the page draws. Without it, the client that spoke
// last; with a name, that client; with several (alice,bob) or *, each
// listed client (every client) in a panel of its own, with its name. With
// *, each keeps the seat it took as it came: one that leaves leaves its seat
// empty (the others stay where the viewers know them), and the next to come
// takes the first empty seat.

/** The players' rule for a client= value ("" for none). */
export function playersOf(wanted) {
  const several = wanted === "*" || wanted.includes(",");
  const list = several && wanted !== "*" ? wanted.split(",").filter(Boolean) : null;
  const seats = [];  // client=*: names by seat, null for an empty one
  return {
    wanted,
    several,
    // Whether a client of this name is one drawn (or, without client=, may become it).
    draws(name) {
      if (!wanted) return true;
      if (!several) return name === wanted;
      return list === null || list.includes(name);
    },
    // The clients drawn now, in order, from the page's state; null for an empty seat.
    shown(state) {
      if (!several) {
        const client = state.clients.get(wanted || state.lastSpoke);
        return client ? [client] : [];
      }
      if (list) return list.map((name) => state.clients.get(name)).filter(Boolean);
      for (const [i, name] of seats.entries()) if (name !== null && !state.clients.has(name)) seats[i] = null;
      for (const name of state.clients.keys()) {
        if (seats.includes(name)) continue;
        const free = seats.indexOf(null);
        if (free >= 0) seats[free] = name;
        else seats.push(name);
      }
      while (seats.length && seats[seats.length - 1] === null) seats.pop();
      return seats.map((name) => (name === null ? null : state.clients.get(name)));
    },
    // What the page says while it draws nobody.
    waiting() {
      return wanted && wanted !== "*" ? `Waiting for ${wanted}\u2026` : "Waiting for a client\u2026";
    },
  };
}
