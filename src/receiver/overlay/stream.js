// The page's stream: the receiver's /events, as a WebSocket of the page's
// own origin, asking only for the parts the page shows, with the page's
// token; opened again after a growing pause when it closes, and let go of
// while the page is hidden.

const RETRY_FIRST_MS = 500;
const RETRY_MOST_MS = 8000;

/**
 * The stream's address for a page at location with these parts and token
 * ("" for none); reset: the receiver's totals cleared as it opens; history:
 * the seconds of its clients' recent presses it draws (its counters'), or 0.
 */
export function streamUrl(location, parts, token, reset = false, history = 0) {
  const scheme = location.protocol === "https:" ? "wss" : "ws";
  return `${scheme}://${location.host}/events?parts=${parts.join(",")}` +
    (token ? `&token=${encodeURIComponent(token)}` : "") + (reset ? "&reset=1" : "") +
    (history ? `&history=${history}` : "");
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
 * Why a stream that never opened was refused, as far as the page can tell:
 * a WebSocket's refusal carries no status, so the page's own address is
 * asked again; a 403 there is the token (\returns "token"), anything else
 * is not (\returns "").
 */
export async function refusalOf(pageUrl, fetchPage = fetch) {
  try {
    const answer = await fetchPage(pageUrl, { cache: "no-store" });
    return answer.status === 403 ? "token" : "";
  } catch {
    return "";
  }
}

/** What a page says when the receiver refuses its token: the page's address has one (wrong) or none. */
export function tokenProblem(hasToken) {
  return hasToken
    ? "The receiver refused this page's token (made anew?): paste the address cv_receiver prints now"
    : "The receiver needs its token: this page's address lacks the ?token= that cv_receiver prints";
}

/**
 * Keeps the stream at url open (againUrl when it opens again):
 * on.open(), on.events(list), on.problem(why) for a message that cannot be
 * read, on.close(retryMs, refusal) before it tries again (refusal: "token"
 * when the receiver wants the page's token, else ""). \returns { pause,
 * resume }: the stream let go of while the page is hidden, and opened again.
 */
export function openStream(url, on, pageUrl = null, againUrl = url) {
  let retryMs = RETRY_FIRST_MS;
  let socket = null, paused = false, retry = 0, first = true;
  function connect() {
    retry = 0;
    if (paused) return;
    const own = new WebSocket(first ? url : againUrl);  // again: without what only the first may ask (reset=)
    first = false;
    socket = own;
    let opened = false;
    own.onopen = () => {
      opened = true;
      retryMs = RETRY_FIRST_MS;
      on.open();
    };
    own.onmessage = (message) => {
      const [events, problem] = readMessage(message.data);
      if (events) on.events(events);
      else on.problem(problem);
    };
    own.onclose = async () => {
      if (socket !== own) return;  // let go of on purpose (paused)
      socket = null;
      const wait = retryMs;
      retryMs = Math.min(retryMs * 2, RETRY_MOST_MS);
      on.close(wait, !opened && pageUrl ? await refusalOf(pageUrl) : "");
      retry = setTimeout(connect, wait);
    };
  }
  connect();
  return {
    /** Lets go of the stream (the page is hidden): nothing comes, nothing is held. */
    pause() {
      if (paused) return;
      paused = true;
      clearTimeout(retry);
      const own = socket;
      socket = null;
      if (own) own.close();
    },
    /** Opens it again: its hello says what is held now. */
    resume() {
      if (!paused) return;
      paused = false;
      retryMs = RETRY_FIRST_MS;
      connect();
    },
  };
}
