// A browser page as far as the overlay's modules use one, for Node's test
// runner: a document of elements that count what is changed in them, the
// window's frames and timers on a clock the test moves, and the receiver's
// stream as a function the test calls. Installed as the globals a page
// sees; uninstall() puts Node's own back.

class ClassList {
  constructor(node) {
    this.node = node;
  }
  get names() {
    return this.node.className.split(/\s+/).filter(Boolean);
  }
  contains(name) {
    return this.names.includes(name);
  }
  add(...names) {
    this.node.className = [...new Set([...this.names, ...names])].join(" ");
  }
  remove(...names) {
    this.node.className = this.names.filter((name) => !names.includes(name)).join(" ");
  }
  toggle(name, on = !this.contains(name)) {
    if (on) this.add(name);
    else this.remove(name);
    return on;
  }
}

// A style: its properties set as fields, custom properties through setProperty.
function makeStyle(node) {
  const custom = new Map();
  const fields = { setProperty: (name, value) => { node.changed(); custom.set(name, String(value)); },
    getPropertyValue: (name) => custom.get(name) ?? "" };
  return new Proxy(fields, {
    set(target, key, value) {
      node.changed();
      target[key] = value;
      return true;
    },
  });
}

class FakeNode {
  constructor(document, tagName) {
    this.ownerDocument = document;
    this.tagName = tagName.toUpperCase();
    this.childNodes = [];
    this.parentNode = null;
    this.attributes = new Map();
    this.own = { className: "", text: "", title: "", hidden: false };
    this.classList = new ClassList(this);
    this.style = makeStyle(this);
    const node = this;
    this.dataset = new Proxy({}, { set(target, key, value) { node.changed(); target[key] = String(value); return true; } });
    this.listeners = new Map();
  }
  changed() {
    this.ownerDocument.changes += 1;
  }
  get className() { return this.own.className; }
  set className(value) { this.changed(); this.own.className = String(value); }
  get title() { return this.own.title; }
  set title(value) { this.changed(); this.own.title = String(value); }
  get hidden() { return this.own.hidden; }
  set hidden(value) { this.changed(); this.own.hidden = Boolean(value); }
  get id() { return this.attributes.get("id") ?? ""; }
  set id(value) { this.setAttribute("id", value); }
  get children() { return this.childNodes.filter((child) => child instanceof FakeNode); }
  get firstChild() { return this.childNodes[0] ?? null; }
  get lastChild() { return this.childNodes[this.childNodes.length - 1] ?? null; }
  get nextSibling() {
    const siblings = this.parentNode?.childNodes ?? [];
    return siblings[siblings.indexOf(this) + 1] ?? null;
  }
  get textContent() {
    return this.own.text + this.childNodes.map((child) => child.textContent).join("");
  }
  set textContent(value) {
    this.changed();
    for (const child of this.childNodes) child.parentNode = null;
    this.childNodes = [];
    this.own.text = String(value ?? "");
  }
  // What a layout would give: the tests look at what is drawn, not where.
  get offsetWidth() { return 400; }
  get offsetHeight() { return 200; }
  appendChild(child) {
    return this.insertBefore(child, null);
  }
  append(...children) {
    for (const child of children) this.appendChild(child);
  }
  insertBefore(child, before) {
    this.changed();
    child.parentNode?.removeChild(child);
    const at = before ? this.childNodes.indexOf(before) : -1;
    this.childNodes.splice(at < 0 ? this.childNodes.length : at, 0, child);
    child.parentNode = this;
    return child;
  }
  removeChild(child) {
    this.changed();
    this.childNodes.splice(this.childNodes.indexOf(child), 1);
    child.parentNode = null;
    return child;
  }
  remove() {
    this.parentNode?.removeChild(this);
  }
  setAttribute(name, value) {
    this.changed();
    this.attributes.set(name, String(value));
  }
  getAttribute(name) {
    return this.attributes.get(name) ?? null;
  }
  removeAttribute(name) {
    this.changed();
    this.attributes.delete(name);
  }
  addEventListener(kind, listener) {
    this.listeners.set(kind, [...(this.listeners.get(kind) || []), listener]);
  }
  animate() {
    this.changed();
    return { startTime: null, currentTime: 0, cancel() {}, finish() {} };
  }
  /** Every element under this one, in document order. */
  *all() {
    for (const child of this.children) {
      yield child;
      yield* child.all();
    }
  }
  matches(selector) {
    if (selector.startsWith(".")) return this.classList.contains(selector.slice(1));
    if (selector.startsWith("#")) return this.id === selector.slice(1);
    return this.tagName === selector.toUpperCase();
  }
  querySelectorAll(selector) {
    return [...this.all()].filter((node) => node.matches(selector));
  }
  querySelector(selector) {
    return this.querySelectorAll(selector)[0] ?? null;
  }
}

class FakeDocument {
  constructor() {
    this.changes = 0;  // what was changed in it, however small
    this.documentElement = new FakeNode(this, "html");
    this.body = this.documentElement.appendChild(new FakeNode(this, "body"));
    this.visibilityState = "visible";
    this.listeners = new Map();
    this.own = { title: "" };
  }
  get title() { return this.own.title; }
  set title(value) { this.changes += 1; this.own.title = String(value); }
  createElement(tag) {
    return new FakeNode(this, tag);
  }
  createElementNS(namespace, tag) {
    return new FakeNode(this, tag);
  }
  getElementById(id) {
    return [...this.documentElement.all()].find((node) => node.id === id) ?? null;
  }
  addEventListener(kind, listener) {
    this.listeners.set(kind, [...(this.listeners.get(kind) || []), listener]);
  }
  dispatch(kind) {
    for (const listener of this.listeners.get(kind) || []) listener();
  }
}

const FRAME_MS = 1000 / 60;
const GLOBALS = ["document", "requestAnimationFrame", "cancelAnimationFrame", "setTimeout", "clearTimeout",
  "setInterval", "clearInterval", "performance", "innerWidth", "innerHeight", "ResizeObserver", "addEventListener",
  "getComputedStyle", "fetch"];

/**
 * A page of the receiver at address (http://…/?…) in a window of
 * width × height, its globals installed. \returns { document, location,
 * connect (for start()), stream (what the page gave connect: its input, or
 * null), now(), advance(ms): the clock moved on, every timer and frame due
 * run in their order, frames(): the frames drawn, pending(): the frames and
 * timers still asked for, uninstall() }.
 */
export function fakePage(address, { width = 1280, height = 720 } = {}) {
  const document = new FakeDocument();
  for (const id of ["status", "overlay"]) {
    const node = document.body.appendChild(document.createElement(id === "status" ? "div" : "main"));
    node.id = id;
  }
  const url = new URL(address);
  const location = { href: url.href, search: url.search, host: url.host, origin: url.origin,
    protocol: url.protocol, pathname: url.pathname };
  let now = 1000, nextId = 1, drawn = 0;
  const timers = new Map();  // id -> { at, run, every }
  let frameQueue = [];
  const page = { document, location, stream: null, connected: [] };
  const fakes = {
    document,
    requestAnimationFrame: (run) => { frameQueue.push(run); return frameQueue.length; },
    cancelAnimationFrame: () => {},
    setTimeout: (run, ms = 0) => { timers.set(nextId, { at: now + Math.max(0, ms), run }); return nextId++; },
    clearTimeout: (id) => { timers.delete(id); },
    setInterval: (run, ms = 0) => { timers.set(nextId, { at: now + ms, run, every: Math.max(1, ms) }); return nextId++; },
    clearInterval: (id) => { timers.delete(id); },
    performance: { now: () => now },
    innerWidth: width,
    innerHeight: height,
    ResizeObserver: class { observe() {} disconnect() {} },
    addEventListener: () => {},
    getComputedStyle: (node) => ({ getPropertyValue: (name) => node.style.getPropertyValue(name) }),
    fetch: () => Promise.reject(new Error("no network in this test")),
  };
  const saved = new Map(GLOBALS.map((name) => [name, Object.getOwnPropertyDescriptor(globalThis, name)]));
  for (const [name, value] of Object.entries(fakes))
    Object.defineProperty(globalThis, name, { value, configurable: true, writable: true });

  let nextFrameAt = now;
  function runFrames() {
    const due = frameQueue;
    frameQueue = [];
    if (due.length) drawn += 1;
    for (const run of due) run(now);
    nextFrameAt = now + FRAME_MS;
  }
  page.connect = (streamUrl, input, base, againUrl) => {
    page.stream = input;
    page.connected.push({ streamUrl, againUrl });
    return { pause() { page.paused = true; }, resume() { page.paused = false; } };
  };
  page.now = () => now;
  page.frames = () => drawn;
  page.pending = () => ({ frames: frameQueue.length, timers: timers.size });
  // The clock moved on by ms: timers and frames in their order (a frame
  // each 1/60 s while one is asked for).
  page.advance = (ms = FRAME_MS) => {
    const end = now + ms;
    for (;;) {
      const timer = [...timers.entries()].sort((a, b) => a[1].at - b[1].at)[0];
      const frameAt = frameQueue.length ? Math.max(nextFrameAt, now) : Infinity;
      const at = Math.min(timer ? timer[1].at : Infinity, frameAt);
      if (at > end) break;
      now = at;
      if (frameAt <= (timer ? timer[1].at : Infinity)) {
        runFrames();
        continue;
      }
      const [id, { run, every }] = timer;
      if (every) timers.get(id).at = now + every;
      else timers.delete(id);
      run();
    }
    now = end;
  };
  page.uninstall = () => {
    for (const [name, descriptor] of saved) {
      if (descriptor) Object.defineProperty(globalThis, name, descriptor);
      else delete globalThis[name];
    }
  };
  return page;
}

/** The elements under node whose text is text (trimmed), or that hold it. */
export function withText(node, text) {
  return [...node.all()].filter((each) => each.textContent.trim() === text);
}
