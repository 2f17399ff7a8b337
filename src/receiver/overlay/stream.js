// The page's stream: the receiver's /events, as a WebSocket of the page's
// own origin, asking only for the parts the page shows, with the page's
// token; opened again after a growing pause when it closes.

const RETRY_FIRST_MS = 500;
const RETRY_MOST_MS = 8000;

/** The stream's address for a page at location with these parts and token ("" for none). */
export function streamUrl(location, parts, token) {
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  return `${scheme}://${location.host}/events?parts=${parts.join(",")}` +
    (token ? `&token=${encodeURIComponent(token)}` : "");
}

/**
 * Checks a message's text: \returns [events, ""] or [null, why it cannot be read].
 */
export function readMessage(text) {
  let events;
  try {
    events = JSON.parse(text);
  } catch (problem) {
    return [null, problem.message];
  }
  if (!Array.isArray(events)) return [null, "not a list of events"];
  for (const event of events)
    if (typeof event !== "object" || event === null || typeof event.event !== "string" || typeof event.client !== "string")
      return [null, "an event without its kind or client"];
  return [events, ""];
}

/**
 * Keeps the stream at url open: on.open(), on.events(list), on.problem(why)
 * for a message that cannot be read, on.close(retryMs) before it tries again.
 */
export function openStream(url, on) {
  let retryMs = RETRY_FIRST_MS;
  function connect() {
    const socket = new WebSocket(url);
    socket.onopen = () => {
      retryMs = RETRY_FIRST_MS;
      on.open();
    };
    socket.onmessage = (message) => {
      const [events, problem] = readMessage(message.data);
      if (events) on.events(events);
      else on.problem(problem);
    };
    socket.onclose = () => {
      on.close(retryMs);
      setTimeout(connect, retryMs);
      retryMs = Math.min(retryMs * 2, RETRY_MOST_MS);
    };
  }
  connect();
}
