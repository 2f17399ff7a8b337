// The few DOM helpers every part draws with: all lengths in units of --u.

export function element(tag, className, parent, text) {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text !== undefined) node.textContent = text;
  if (parent) parent.appendChild(node);
  return node;
}

/** An SVG element of tag, in parent (none: not yet placed). */
export function svgElement(tag, className, parent) {
  const node = document.createElementNS("http://www.w3.org/2000/svg", tag);
  if (className) node.setAttribute("class", className);
  if (parent) parent.appendChild(node);
  return node;
}

export function place(node, x, y, width, height) {
  node.style.left = `calc(var(--u) * ${x})`;
  node.style.top = `calc(var(--u) * ${y})`;
  if (width !== undefined) node.style.width = `calc(var(--u) * ${width} - var(--gap))`;
  if (height !== undefined) node.style.height = `calc(var(--u) * ${height} - var(--gap))`;
}

// Touched only when it changes: a class set again, even the same, may lay the page out again.
export function setClass(node, cls, on) {
  if (node.classList.contains(cls) !== on) node.classList.toggle(cls, on);
}
