// The drag-to-zone overlay. The program puts {"v":1,"areas":[[x,y,w,h],...],"zones":[...],"hi":n} after "#",
// every rectangle in percent of the monitor, and changes it as the highlighted zone changes. The page has
// no command access; it only draws.
'use strict';
const Zones14 = (function () {
  const MAX_AREAS = 64;
  const MAX_ZONES = 256;

  // The payload of a hash, or null when it is not one (nothing is drawn then).
  function parse(hash) {
    let text = String(hash || '');
    if (text.startsWith('#')) text = text.slice(1);
    let value;
    try {
      value = JSON.parse(decodeURIComponent(text));
    } catch (e) {
      return null;
    }
    if (!value || typeof value !== 'object' || !Array.isArray(value.zones)) return null;
    return {
      areas: Array.isArray(value.areas) ? value.areas.slice(0, MAX_AREAS) : [],
      zones: value.zones.slice(0, MAX_ZONES),
      hi: Number.isInteger(value.hi) ? value.hi : -1,
    };
  }

  function clamp(v) {
    const n = Number(v);
    return Number.isFinite(n) ? Math.min(100, Math.max(0, n)) : 0;
  }

  function place(el, r) {
    const q = Array.isArray(r) ? r : [];
    el.style.left = clamp(q[0]) + '%';
    el.style.top = clamp(q[1]) + '%';
    el.style.width = clamp(q[2]) + '%';
    el.style.height = clamp(q[3]) + '%';
  }

  function draw(root, payload) {
    root.textContent = '';
    if (!payload) return;
    for (const a of payload.areas) {
      const el = document.createElement('div');
      el.className = 'area';
      place(el, a);
      root.appendChild(el);
    }
    payload.zones.forEach((z, i) => {
      const el = document.createElement('div');
      el.className = i === payload.hi ? 'zone hi' : 'zone';
      place(el, z);
      el.textContent = String(i + 1);
      root.appendChild(el);
    });
  }

  function refresh() {
    const root = document.getElementById('zones');
    if (root) draw(root, parse(location.hash));
  }

  if (typeof window !== 'undefined' && typeof document !== 'undefined') {
    window.addEventListener('hashchange', refresh);
    refresh();
  }
  return { parse, clamp };
})();
if (typeof module !== 'undefined') module.exports = Zones14;
