// Geometry of the monitor maps (fitting desktop rectangles, centred, into a drawing box) and of monitor
// splits, computed exactly as the program computes them so that a preview shows what it will do.
// Pure; no document access.
'use strict';
const MonGeom = (function () {
  // rects: [{x, y, w, h}] in desktop pixels. Answers the scale k, the minimum corner and the offsets that
  // centre the scaled rectangles in a box of w x h with pad on every side.
  function fit(rects, w, h, pad) {
    const list = (rects || []).filter((r) => r && Number.isFinite(r.x) && Number.isFinite(r.y));
    if (!list.length) return { k: 1, minX: 0, minY: 0, ox: w / 2, oy: h / 2 };
    const minX = Math.min(...list.map((r) => r.x));
    const minY = Math.min(...list.map((r) => r.y));
    const maxX = Math.max(...list.map((r) => r.x + r.w));
    const maxY = Math.max(...list.map((r) => r.y + r.h));
    const spanX = Math.max(1, maxX - minX);
    const spanY = Math.max(1, maxY - minY);
    const k = Math.max(0, Math.min((w - 2 * pad) / spanX, (h - 2 * pad) / spanY));
    return { k, minX, minY, ox: (w - spanX * k) / 2, oy: (h - spanY * k) / 2 };
  }

  // A rectangle's place in the box, in percent of its width and height.
  function percent(r, f, w, h) {
    return {
      left: ((r.x - f.minX) * f.k + f.ox) / w * 100,
      top: ((r.y - f.minY) * f.k + f.oy) / h * 100,
      width: (r.w * f.k) / w * 100,
      height: (r.h * f.k) / h * 100,
    };
  }

  const MIN_SHARE = 0.05;
  const MIN_INNER = 120;
  // Twenty shares of 0.05 already fill the whole.
  const MAX_SHARES = 20;

  // Rounds half away from zero.
  function roundAway(v) { return v < 0 ? -Math.round(-v) : Math.round(v); }
  function round4(v) { return roundAway(v * 10000) / 10000; }
  function sat32(v) {
    if (Number.isNaN(v)) return 0;
    return Math.max(-2147483648, Math.min(2147483647, v));
  }

  // Shares summing to 1, each at least 0.05, 4 decimals, the last taking the rounding rest; [1] when no
  // value is a finite positive number. Keeps the first `max` usable values.
  function cleanFractions(list, max) {
    const limit = Math.min(Number(max) || 0, MAX_SHARES);
    const kept = [];
    for (const v of Array.isArray(list) ? list : []) {
      if (kept.length >= limit) break;
      if (typeof v === 'number' && Number.isFinite(v) && v > 0) kept.push(v);
    }
    if (!kept.length) return [1];
    const largest = Math.max(...kept);
    const vals = kept.map((v) => v / largest);
    const fixed = vals.map(() => false);
    let fixedCount = 0;
    let freeSum = 0;
    let freeTotal = 1;
    for (;;) {
      freeTotal = 1 - MIN_SHARE * fixedCount;
      freeSum = 0;
      vals.forEach((v, i) => { if (!fixed[i]) freeSum += v; });
      if (freeSum <= 0) break;
      let changed = false;
      vals.forEach((v, i) => {
        if (!fixed[i] && v / freeSum * freeTotal < MIN_SHARE) { fixed[i] = true; changed = true; }
      });
      if (!changed) break;
      fixedCount = fixed.filter(Boolean).length;
    }
    let sum = 0;
    const out = vals.map((v, i) => {
      const r = round4(fixed[i] ? MIN_SHARE : v / freeSum * freeTotal);
      sum += r;
      return r;
    });
    out[out.length - 1] = round4(1 - sum + out[out.length - 1]);
    return out;
  }

  function even(n) {
    const count = Math.max(1, Math.floor(Number(n) || 1));
    return cleanFractions(new Array(count).fill(1), 8);
  }

  function fitPadding(size, before, after) {
    const room = Math.max(size - MIN_INNER, 0);
    const total = before + after;
    if (total <= room) return [before, after];
    const first = Math.floor(room * before / total);
    return [first, room - first];
  }

  // The inner rectangle a padding leaves, scaled down so that 120 pixels stay; at least 1 x 1.
  function padded(rect, padding) {
    const p = padding || {};
    const num = (v) => Math.max(0, Math.floor(Number(v) || 0));
    const [left, right] = fitPadding(rect.w, num(p.left), num(p.right));
    const [top, bottom] = fitPadding(rect.h, num(p.top), num(p.bottom));
    let w = rect.w - left - right;
    let h = rect.h - top - bottom;
    if (w < 2) w = 1;
    if (h < 2) h = 1;
    return { x: sat32(rect.x + left), y: sat32(rect.y + top), w: sat32(w), h: sat32(h) };
  }

  function edges(start, size, shares) {
    const out = [start];
    let sum = 0;
    shares.forEach((s, i) => {
      sum += s;
      const offset = i + 1 === shares.length ? size : sat32(roundAway(sum * size));
      out.push(Math.max(out[out.length - 1], sat32(start + offset)));
    });
    return out;
  }

  // The cells of a split over a rectangle, row by row, left to right.
  function splitAreas(rect, split) {
    const s = split || {};
    const inner = padded(rect, s.padding);
    const cols = Array.isArray(s.columns) && s.columns.length ? s.columns : [1];
    const rows = Array.isArray(s.rows) && s.rows.length ? s.rows : [1];
    const xs = edges(inner.x, inner.w, cols);
    const ys = edges(inner.y, inner.h, rows);
    const cells = [];
    for (let r = 0; r + 1 < ys.length; r++) {
      for (let c = 0; c + 1 < xs.length; c++) cells.push({ x: xs[c], y: ys[r], w: xs[c + 1] - xs[c], h: ys[r + 1] - ys[r] });
    }
    return cells;
  }

  // A split that divides nothing: one column, one row, no padding.
  function isNoop(split) {
    const s = split || {};
    const p = s.padding || {};
    const count = (l) => (Array.isArray(l) ? l.length : 0);
    return count(s.columns) <= 1 && count(s.rows) <= 1 &&
      !(Number(p.left) || 0) && !(Number(p.top) || 0) && !(Number(p.right) || 0) && !(Number(p.bottom) || 0);
  }

  // Moves the boundary after share i to `pos` (0..1 of the padded size); each share of the pair keeps 5 %.
  function moveDivider(shares, i, pos) {
    const out = shares.slice();
    if (i < 0 || i + 1 >= out.length) return out;
    let before = 0;
    for (let k = 0; k < i; k++) before += out[k];
    const pair = out[i] + out[i + 1];
    const mine = Math.min(Math.max(pos - before, MIN_SHARE), pair - MIN_SHARE);
    out[i] = round4(mine);
    out[i + 1] = round4(pair - mine);
    return out;
  }

  // A typed share in percent: the edited share is held between 5 % and the pair less 5 %, its neighbour
  // (the previous one for the last share) takes the rest of the pair, and the list is cleaned.
  function setShare(shares, i, percent, max) {
    const v = Number(percent);
    if (percent === '' || percent === null || !Number.isFinite(v) || shares.length < 2) return shares.slice();
    const out = shares.slice();
    const j = i + 1 < out.length ? i + 1 : i - 1;
    const pair = out[i] + out[j];
    const mine = Math.min(Math.max(v / 100, MIN_SHARE), pair - MIN_SHARE);
    out[i] = mine;
    out[j] = pair - mine;
    return cleanFractions(out, max);
  }

  return { fit, percent, cleanFractions, even, padded, splitAreas, isNoop, moveDivider, setShare };
})();
if (typeof module !== 'undefined') module.exports = MonGeom;
