// Putting deleted items back where they were. A lane remembers the order of a list's keys including
// items deleted and not yet settled, so several deletions undone in any order return in their order.
// Pure; no document access.
'use strict';
const Fix18Undo = (function () {
  let lanes = new Map();

  function defaultKey(item) {
    if (item && typeof item === 'object') {
      if (typeof item.id === 'string' && item.id) return 'id:' + item.id;
      if (typeof item.name === 'string' && item.name) return 'name:' + item.name.toLowerCase();
    }
    return 'json:' + JSON.stringify(item);
  }

  function merge(prev, keys, pending) {
    const out = keys.slice();
    let anchor = -1;
    for (const k of prev) {
      const at = out.indexOf(k);
      if (at >= 0) anchor = at;
      else if (pending.has(k)) {
        out.splice(anchor + 1, 0, k);
        anchor += 1;
      }
    }
    return out;
  }

  function remember(lane, list, index, keyFn) {
    const kf = keyFn || defaultKey;
    const keys = list.map(kf);
    const l = lanes.get(lane) || { order: [], pending: new Map() };
    l.order = merge(l.order, keys, l.pending);
    const key = keys[index];
    l.pending.set(key, (l.pending.get(key) || 0) + 1);
    lanes.set(lane, l);
    return { lane, key, index };
  }

  function place(token, list, keyFn) {
    const kf = keyFn || defaultKey;
    const fallback = Math.max(0, Math.min(token.index, list.length));
    const l = lanes.get(token.lane);
    if (!l) return fallback;
    const pos = l.order.indexOf(token.key);
    if (pos < 0) return fallback;
    const keys = list.map(kf);
    for (let i = keys.length - 1; i >= 0; i--) {
      const p = l.order.indexOf(keys[i]);
      if (p >= 0 && p < pos) return i + 1;
    }
    for (let i = 0; i < keys.length; i++) {
      const p = l.order.indexOf(keys[i]);
      if (p > pos) return i;
    }
    return fallback;
  }

  function settle(token) {
    const l = lanes.get(token.lane);
    if (!l) return;
    const n = (l.pending.get(token.key) || 0) - 1;
    if (n > 0) l.pending.set(token.key, n);
    else l.pending.delete(token.key);
    if (!l.pending.size) lanes.delete(token.lane);
  }

  function restore(token, list, item, keyFn) {
    const at = place(token, list, keyFn);
    list.splice(at, 0, item);
    settle(token);
    return at;
  }

  function move(token, list, keyFn) {
    const kf = keyFn || defaultKey;
    const from = list.findIndex((x) => kf(x) === token.key);
    if (from < 0) {
      settle(token);
      return false;
    }
    const [item] = list.splice(from, 1);
    const at = place(token, list, kf);
    list.splice(at, 0, item);
    settle(token);
    return at !== from;
  }

  function reset() { lanes = new Map(); }

  return { remember, place, restore, move, settle, reset, defaultKey };
})();
if (typeof module !== 'undefined') module.exports = Fix18Undo;
