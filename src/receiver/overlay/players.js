// client=: whose input the page draws. Without it, the client that spoke
// last; with a name, that client; with several (alice,bob) or *, each
// listed client (every client) in a panel of its own, with its name.

/** The players' rule for a client= value ("" for none). */
export function playersOf(wanted) {
  const several = wanted === "*" || wanted.includes(",");
  const list = several && wanted !== "*" ? wanted.split(",").filter(Boolean) : null;
  return {
    wanted,
    several,
    // Whether a client of this name is one drawn (or, without client=, may become it).
    draws(name) {
      if (!wanted) return true;
      if (!several) return name === wanted;
      return list === null || list.includes(name);
    },
    // The clients drawn now, in order, from the page's state.
    shown(state) {
      if (!several) {
        const client = state.clients.get(wanted || state.lastSpoke);
        return client ? [client] : [];
      }
      const names = list || [...state.clients.keys()].sort();
      return names.map((name) => state.clients.get(name)).filter(Boolean);
    },
    // What the page says while it draws nobody.
    waiting() {
      return wanted && wanted !== "*" ? `Waiting for ${wanted}\u2026` : "Waiting for a client\u2026";
    },
  };
}
