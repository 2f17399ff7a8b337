// The page's size follows the browser source: every length is in units of
// --u, so the drawn parts keep their shape at any unit, and the unit is the
// largest at which they fit the viewport. Measured again when the parts or
// the viewport change size (a pad comes, the history wraps). scale= fixes
// the unit instead (1: a key 40 px wide).

/**
 * Fits overlay (the page's main element) to the window; onUnit is called
 * when the unit changed (what is placed in pixels follows), onCut(cut) when
 * a fixed scale= starts or stops drawing the parts larger than the window.
 * \returns { unit() (pixels a key now), fit() }.
 */
export function createFit(overlay, scale, onUnit, onCut = () => {}) {
  let cut = false;
  let unitPx = 40 * (scale || 1);
  document.documentElement.style.setProperty("--u", unitPx + "px");
  if (!scale) document.documentElement.classList.add("fit");

  // The largest unit at which the parts fit, laid out as they are now.
  function fittingUnit() {
    const width = overlay.offsetWidth / unitPx, height = overlay.offsetHeight / unitPx;
    // A little room for the borders, which stay one pixel at any unit.
    return width && height ? Math.min(innerWidth / width, innerHeight / height) * 0.985 : 0;
  }

  // Two arrangements are tried, the parts wrapped under a keyboard's width
  // or all in one row (a wide, low source), and the one drawn larger kept.
  // Several players: the grid's columns, 1 to one per player, that draw
  // them largest (the columns drawn kept unless another is 2 % larger).
  function fitColumns() {
    const panels = overlay.children.length;
    const was = +getComputedStyle(overlay).getPropertyValue("--columns") || 1;
    let best = was, bestUnit = 0;
    for (let columns = 1; columns <= panels; columns += 1) {
      overlay.style.setProperty("--columns", String(columns));
      const unit = fittingUnit();
      if (columns === was) bestUnit = Math.max(bestUnit, unit / 1.02);
      if (unit > bestUnit) [best, bestUnit] = [columns, unit];
    }
    overlay.style.setProperty("--columns", String(best));
    return fittingUnit();
  }

  function fit() {
    if (scale) {
      const now = overlay.offsetWidth > innerWidth + 1 || overlay.offsetHeight > innerHeight + 1;
      if (now !== cut) onCut((cut = now));
      return;
    }
    let unit;
    if (overlay.classList.contains("players")) {
      unit = Math.max(2, fitColumns());
    } else {
      const wasRow = overlay.classList.contains("one-row");
      overlay.classList.toggle("one-row", false);
      const stacked = fittingUnit();
      overlay.classList.toggle("one-row", true);
      const row = fittingUnit();
      const oneRow = row > stacked * 1.02 || (wasRow && row >= stacked);
      overlay.classList.toggle("one-row", oneRow);
      unit = Math.max(2, oneRow ? row : stacked);
    }
    // The borders stay one pixel and the boxes whole pixels at any unit, so
    // the parts' size in units moves a little with the unit, and a unit a
    // hair larger or smaller may be asked for at every measurement, back and
    // forth: each change a new layout and paint of the whole page, with no
    // input. The unit drawn is kept while the parts fit in it and the new
    // one would be less than 1 % larger.
    const fits = overlay.offsetWidth <= innerWidth && overlay.offsetHeight <= innerHeight;
    if (fits && unit < unitPx * 1.01) return;
    unitPx = unit;
    document.documentElement.style.setProperty("--u", unit.toFixed(3) + "px");
    onUnit();
  }
  new ResizeObserver(fit).observe(overlay);
  addEventListener("resize", fit);
  return { unit: () => unitPx, fit };
}
