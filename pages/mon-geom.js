// Geometry of the monitor maps: fitting desktop rectangles, centred, into a drawing box.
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

  return { fit, percent };
})();
