// Window profiles in the main window: the preview sheet of a restore (from the home page's profile cards,
// the window-profiles page and the palette), and the window-profiles page's list of profiles with their
// capture, rename, duplicate, delete and launch approval, and the map of where a restore would put each
// window.
'use strict';

const PV_BOX = { w: 1000, h: 420, pad: 16 };
const PV_KINDS = ['inPlace', 'move', 'launch', 'missing', 'skip'];
const PV_FILL = { inPlace: '#2e9b5f', move: '#2f6fdb', launch: '#8a4fd6', missing: '#c2453d', skip: '#8a8f98' };
const PV_ICON = 'data:image/png;base64,';

// The page's state: the selected profile, whether the restore map is shown, its plan, the connected
// monitor set, and the timer of an edit waiting to be saved (no edit waits here, so 0).
const wpState = { timer: 0, showPreview: false, sel: null, plan: null, fingerprint: null };
// The profile of the open preview sheet.
const pv = { name: null };

// How a preview row is drawn and counted.
function pvKind(w) {
  if (w.reason === 'inPlace') return 'inPlace';
  if (w.action === 'move' || w.action === 'launch' || w.action === 'missing') return w.action;
  return 'skip';
}

function pvIcon(icons, exe, size) {
  const text = icons && Object.prototype.hasOwnProperty.call(icons, exe) ? icons[exe] : '';
  if (typeof text === 'string' && text.startsWith(PV_ICON)) {
    return '<img class="pv-ico" src="' + esc(text) + '" width="' + size + '" height="' + size + '" alt="">';
  }
  return '<span class="pv-ico pv-letter" aria-hidden="true">' + esc(String(exe || '?').charAt(0).toUpperCase()) + '</span>';
}

function pvCenter(r) { return { x: r.x + r.w / 2, y: r.y + r.h / 2 }; }

// Desktop rectangles to box coordinates.
function pvPlace(f) {
  return (r) => ({ x: (r.x - f.minX) * f.k + f.ox, y: (r.y - f.minY) * f.k + f.oy, w: r.w * f.k, h: r.h * f.k });
}

function pvNum(v) { return Number(v).toFixed(1); }

function pvRect(r, attrs) {
  return '<rect x="' + pvNum(r.x) + '" y="' + pvNum(r.y) + '" width="' + pvNum(Math.max(1, r.w)) + '" height="' +
    pvNum(Math.max(1, r.h)) + '" ' + attrs + '/>';
}

// The sheet's map: the monitors connected now, each window at its target (topmost drawn last) and, for
// a window that moves, a faint box where it is now with an arrow to where it goes.
function pvMap(plan) {
  const mons = plan.monitors || [];
  const wins = plan.windows || [];
  const rects = mons.map((m) => m.rect).concat(wins.filter((w) => w.to).map((w) => w.to));
  const f = MonGeom.fit(rects, PV_BOX.w, PV_BOX.h, PV_BOX.pad);
  const at = pvPlace(f);
  let svg = '<svg class="pv-map" viewBox="0 0 ' + PV_BOX.w + ' ' + PV_BOX.h + '" role="img" aria-label="' +
    esc(t('v14.pv.map')) + '">';
  for (const m of mons) {
    const r = at(m.rect);
    svg += '<g class="pv-mon" data-pv-mon="' + esc(m.index) + '">' +
      pvRect(r, 'rx="6" fill="#f3f5f8" stroke="#aab2bf" stroke-width="2"') +
      '<text x="' + pvNum(r.x + 10) + '" y="' + pvNum(r.y + r.h - 10) + '" font-size="18" fill="#4b5563">' +
      esc(m.index + ' · ' + m.name) + '</text></g>';
  }
  const order = wins.slice().sort((a, b) => b.zOrder - a.zOrder);
  for (const w of order) {
    const kind = pvKind(w);
    if (kind === 'move' && w.from) {
      const from = at(w.from);
      svg += pvRect(from, 'class="pv-from" fill="none" stroke="' + PV_FILL.move + '" stroke-opacity="0.35" stroke-dasharray="6 4"');
      if (w.to) {
        const a = pvCenter(from);
        const b = pvCenter(at(w.to));
        svg += '<line class="pv-arrow" x1="' + pvNum(a.x) + '" y1="' + pvNum(a.y) + '" x2="' + pvNum(b.x) + '" y2="' +
          pvNum(b.y) + '" stroke="' + PV_FILL.move + '" stroke-width="2"/>' +
          '<circle cx="' + pvNum(b.x) + '" cy="' + pvNum(b.y) + '" r="4" fill="' + PV_FILL.move + '"/>';
      }
    }
    if (!w.to) continue;
    const r = at(w.to);
    const icon = (plan.icons || {})[w.exe];
    svg += '<g class="pv-win" data-pv-entry="' + esc(w.entry) + '" data-kind="' + kind + '">' +
      pvRect(r, 'rx="4" fill="' + PV_FILL[kind] + '" fill-opacity="0.18" stroke="' + PV_FILL[kind] + '" stroke-width="2"') +
      (typeof icon === 'string' && icon.startsWith(PV_ICON)
        ? '<image href="' + esc(icon) + '" x="' + pvNum(r.x + 6) + '" y="' + pvNum(r.y + 6) + '" width="20" height="20"/>'
        : '') +
      '<text x="' + pvNum(r.x + 30) + '" y="' + pvNum(r.y + 21) + '" font-size="14" fill="#1f2937">' + esc(w.exe) +
      '</text></g>';
  }
  return svg + '</svg>';
}

function pvMarkup(plan) {
  const counts = plan.counts || {};
  const legend = '<div class="row pv-legend">' + PV_KINDS.map((k) => '<span class="pill" data-pv-count="' + k + '">' +
    esc(t('v14.pv.k.' + k)) + ': <b>' + esc(counts[k] || 0) + '</b></span>').join('') + '</div>';
  const rows = (plan.windows || []).map((w) => {
    const kind = pvKind(w);
    return '<div class="item pv-row" data-kind="' + kind + '">' + pvIcon(plan.icons, w.exe, 20) +
      '<div class="grow"><div class="t">' + esc(w.exe) + '</div><div class="s">' + esc(t('v14.pv.k.' + kind)) +
      (w.toMonitor ? ' · ' + esc(t('v14.pv.monitor', { n: w.toMonitor })) : '') +
      (w.fallback ? ' · ' + esc(t('v14.pv.fallback')) : '') + '</div></div></div>';
  }).join('');
  const note = plan.sameTopology ? '' : '<p class="sub pv-note">' + esc(t('v14.pv.otherMonitors')) + '</p>';
  return note + pvMap(plan) + legend +
    '<div class="list pv-list">' + (rows || '<div class="empty">' + esc(t('v14.pv.empty')) + '</div>') + '</div>' +
    '<div class="row"><button type="button" class="btn primary" data-pv-restore="0">' + esc(t('wpp.restore')) +
    '</button><button type="button" class="btn" data-pv-restore="1">' + esc(t('v14.pv.restoreLaunch')) + '</button></div>';
}

// Opens the preview sheet of a profile; pending edits of the profile are saved first.
async function pvOpen(name) {
  if (typeof wpFlush === 'function') await quiet(wpFlush());
  let plan;
  try {
    plan = await call('wp_preview_plan', { name });
  } catch (e) {
    return null;
  }
  pv.name = plan.name;
  sheet(t('v14.pv.title', { name: plan.name }), pvMarkup(plan));
  return plan;
}

// ---- the window-profiles page ----

function wpProfiles() { return (state.settings && state.settings.windowProfiles) || []; }

function wpFind(name) {
  const low = String(name || '').toLowerCase();
  return wpProfiles().find((p) => String(p.name).toLowerCase() === low) || null;
}

function wpResultMsg(r) { return t('wpp.result', r || {}); }

async function wpLoadTopology() {
  const topo = await quiet(invoke('get_topology', {}));
  wpState.fingerprint = topo && typeof topo.fingerprint === 'string' ? topo.fingerprint : null;
}

async function wpLoadPreview() {
  if (!wpState.showPreview || !wpState.sel) {
    wpState.plan = null;
    return null;
  }
  try {
    wpState.plan = await invoke('preview_window_profile', { name: wpState.sel });
  } catch (e) {
    wpState.plan = null;
    toast(errorOf(e).message, true);
  }
  if (state.page === 'wprofiles') render();
  return wpState.plan;
}

async function wpAfterChange() {
  await reloadSettings();
  if (wpState.showPreview) await wpLoadPreview();
}

async function wpRestore(name, options) {
  try {
    const r = await call('restore_window_profile', { name, options: options || { launchMissing: false } });
    toast(name + ': ' + wpResultMsg(r));
  } catch (e) {
    return null;
  }
  if (wpState.showPreview) await wpLoadPreview();
  return true;
}

async function wpUndo() {
  try {
    const n = await call('undo_last_restore', {});
    toast(t('v14.wp.undone', { count: n }));
  } catch (e) {
    return null;
  }
  if (wpState.showPreview) await wpLoadPreview();
  return true;
}

// Puts an answered profile in place of the shown one of that name.
function wpPut(profile) {
  if (!profile || !state.settings) return;
  const list = wpProfiles();
  const low = String(profile.name).toLowerCase();
  const i = list.findIndex((p) => String(p.name).toLowerCase() === low);
  if (i >= 0) list[i] = profile;
}

async function wpSave() {
  const name = await askName('');
  if (!name) return;
  const saved = await quiet(saveNamed('capture_into_profile', name, t('common.saved'), 'v14.wp.overwrite'));
  if (saved) wpState.sel = saved.name;
  await wpAfterChange();
}

async function wpCapture(mode) {
  const p = wpFind(wpState.sel);
  if (!p) return;
  await quiet(call('capture_into_profile', { name: p.name, mode }, t('common.saved')));
  await wpAfterChange();
}

async function wpDuplicate() {
  const p = wpFind(wpState.sel);
  if (!p) return;
  const name = await askName(p.name + ' 2');
  if (!name) return;
  const copy = await quiet(call('duplicate_window_profile', { name: p.name, newName: name }));
  if (copy) wpState.sel = copy.name;
  await wpAfterChange();
}

async function wpRename() {
  const p = wpFind(wpState.sel);
  if (!p) return;
  const name = await askName(p.name);
  if (!name || name === p.name) return;
  const renamed = await quiet(call('rename_window_profile', { name: p.name, newName: name }));
  if (renamed) wpState.sel = renamed.name;
  await wpAfterChange();
}

async function wpDelete() {
  const p = wpFind(wpState.sel);
  if (!p || !(await askDelete(p.name))) return;
  const done = await quiet(call('delete_window_profile', { name: p.name }, t('common.done')).then(() => true));
  if (done) wpState.sel = null;
  await wpAfterChange();
}

async function wpApprove(index) {
  const p = wpFind(wpState.sel);
  const e = p && p.entries[index];
  if (!e) return;
  const ok = await modal({ text: t('v14.wp.approveAsk', { path: e.exePath, args: e.launchArgs || '' }), ok: t('v14.wp.approve') });
  if (!ok) return;
  const answered = await quiet(call('approve_profile_launch', { name: p.name, entryIndex: index }));
  if (!answered) return;
  wpPut(answered);
  render();
  if (wpState.showPreview) await wpLoadPreview();
}

// The badge of an entry on the page: what a restore would do with it.
function wpBadge(item) {
  if (!item) return '';
  const word = item.reason === 'inPlace' || item.reason === 'notApproved' ? item.reason
    : item.action === 'skip' ? 'skip' : item.action;
  return '<span class="pill wp-badge" data-badge="' + esc(word) + '">' + esc(t('v14.wp.b.' + word)) + '</span>';
}

// The restore map of the selected profile: boxes where windows go, arrows for those that move.
function wpMap(plan) {
  const mons = state.monitors || [];
  const rects = mons.map((m) => ({ x: m.x, y: m.y, w: m.width, h: m.height }));
  const f = MonGeom.fit(rects, PV_BOX.w, 300, PV_BOX.pad);
  const at = pvPlace(f);
  let svg = '<svg class="wp-map" viewBox="0 0 ' + PV_BOX.w + ' 300" role="img" aria-label="' + esc(t('v14.pv.map')) + '">';
  for (const r of rects) svg += pvRect(at(r), 'rx="6" fill="#f3f5f8" stroke="#aab2bf" stroke-width="2"');
  for (const it of plan.items || []) {
    if (!it.toRect) continue;
    const to = at(it.toRect);
    if (it.action === 'move' && it.fromRect) {
      const from = at(it.fromRect);
      const a = pvCenter(from);
      const b = pvCenter(to);
      svg += pvRect(from, 'fill="none" stroke="' + PV_FILL.move + '" stroke-opacity="0.35"') +
        '<line x1="' + pvNum(a.x) + '" y1="' + pvNum(a.y) + '" x2="' + pvNum(b.x) + '" y2="' + pvNum(b.y) +
        '" stroke="' + PV_FILL.move + '" stroke-width="2"/><circle cx="' + pvNum(b.x) + '" cy="' + pvNum(b.y) +
        '" r="4" fill="' + PV_FILL.move + '"/>';
    }
    const kind = it.action === 'skip' ? (it.reason === 'inPlace' ? 'inPlace' : 'skip') : it.action;
    svg += '<g class="wp-item" data-kind="' + esc(kind) + '">' +
      pvRect(to, 'rx="4" fill="' + (PV_FILL[kind] || PV_FILL.skip) + '" fill-opacity="0.18" stroke="' +
        (PV_FILL[kind] || PV_FILL.skip) + '" stroke-width="2"') + '</g>';
  }
  svg += '</svg>';
  const items = plan.items || [];
  const n = (pred) => items.filter(pred).length;
  const legend = [
    ['move', n((i) => i.action === 'move')], ['inPlace', n((i) => i.reason === 'inPlace')],
    ['launch', n((i) => i.action === 'launch')], ['missing', n((i) => i.action === 'missing')],
  ].map(([k, c]) => '<span class="pill" data-wp-count="' + k + '">' + esc(t('v14.pv.k.' + k)) + ': <b>' + c + '</b></span>');
  return svg + '<div class="row wp-legend">' + legend.join('') + '</div>';
}

function wpProfileCard(p) {
  const plan = wpState.showPreview ? wpState.plan : null;
  const byEntry = {};
  for (const it of (plan && plan.items) || []) byEntry[it.entry] = it;
  const entries = (p.entries || []).map((e, i) => '<div class="item wp-entry" data-wp-entry="' + i + '">' +
    '<div class="grow"><div class="t">' + esc(e.exe) + '</div><div class="s">' + esc(e.title) + '</div></div>' +
    wpBadge(byEntry[i]) +
    (e.launchIfMissing
      ? (e.launchApproved
        ? '<span class="pill wp-approved" title="' + esc(e.launchApproved.sha256) + '">' + esc(t('v14.wp.approved')) + '</span>'
        : '<button type="button" class="btn sm" data-wp-approve="' + i + '">' + esc(t('v14.wp.approve')) + '</button>')
      : '') + '</div>').join('');
  const same = wpState.fingerprint && p.fingerprint && p.fingerprint === wpState.fingerprint;
  return '<div class="card wp-profile"><div class="card-head"><div><h2>' + esc(p.name) + '</h2><p class="sub">' +
    esc(t('prof.windows', { count: (p.entries || []).length })) + (same ? ' · ' + esc(t('v14.wp.sameMonitors')) : '') +
    '</p></div><div class="row">' +
    '<button type="button" class="btn primary" data-wp-act="restore">' + esc(t('wpp.restore')) + '</button>' +
    '<button type="button" class="btn" data-wp-act="preview">' + esc(t('v14.pv.open')) + '</button>' +
    '<button type="button" class="btn" data-wp-act="merge">' + esc(t('v14.wp.merge')) + '</button>' +
    '<button type="button" class="btn" data-wp-act="replace">' + esc(t('v14.wp.replace')) + '</button>' +
    '<button type="button" class="btn" data-wp-act="duplicate">' + esc(t('v14.wp.duplicate')) + '</button>' +
    '<button type="button" class="btn" data-wp-act="rename">' + esc(t('v14.wp.rename')) + '</button>' +
    '<button type="button" class="btn" data-wp-act="delete">' + esc(t('common.delete')) + '</button></div></div>' +
    '<label class="row wp-switch"><input type="checkbox" data-wp-preview' + (wpState.showPreview ? ' checked' : '') +
    '> ' + esc(t('v14.wp.showPreview')) + '</label>' + (plan ? wpMap(plan) : '') +
    '<div class="list">' + entries + '</div></div>';
}

const wpBasePage = PAGES.wprofiles;
PAGES.wprofiles = function () {
  if (!state.settings) return wpBasePage();
  const list = wpProfiles();
  if (wpState.sel && !wpFind(wpState.sel)) wpState.sel = null;
  if (!wpState.sel && list.length) wpState.sel = list[0].name;
  const actions = '<button type="button" class="btn primary" data-wp-act="save"><span class="i i-plus" aria-hidden="true">' +
    '</span>' + esc(t('v14.wp.save')) + '</button><button type="button" class="btn" data-wp-act="undo">' +
    esc(t('wpp.undo')) + '</button>';
  const names = list.length
    ? '<div class="card"><div class="row wp-list">' + list.map((p) => '<button type="button" class="btn wp-sel' +
      (p.name === wpState.sel ? ' primary' : '') + '" data-wp-sel="' + esc(p.name) + '" aria-pressed="' +
      (p.name === wpState.sel) + '"><span class="i i-stack" aria-hidden="true"></span>' + esc(p.name) + '</button>').join('') +
      '</div></div>'
    : emptyCard(t('v14.wp.none'));
  const sel = wpFind(wpState.sel);
  return head('wpp.title', t('wpp.subtitle'), actions) + names + (sel ? wpProfileCard(sel) : '');
};

document.addEventListener('change', async (ev) => {
  const el = ev.target;
  if (!el || el.dataset.wpPreview === undefined) return;
  wpState.showPreview = !!el.checked;
  if (wpState.showPreview) await wpLoadPreview();
  else {
    wpState.plan = null;
    render();
  }
});

document.addEventListener('click', clickGuard(async (ev) => {
  const b = ev.target.closest('button');
  if (!b) return;
  if (b.dataset.pvRestore !== undefined && b.closest('#sheet')) {
    const name = pv.name;
    $('#sheet').close();
    return wpRestore(name, { launchMissing: b.dataset.pvRestore === '1' });
  }
  if (!b.closest('#main')) return;
  if (b.dataset.pvOpen !== undefined) return pvOpen(b.dataset.pvOpen);
  if (b.dataset.wpSel !== undefined) {
    wpState.sel = b.dataset.wpSel;
    wpState.plan = null;
    render();
    if (wpState.showPreview) await wpLoadPreview();
    return;
  }
  if (b.dataset.wpApprove !== undefined) return wpApprove(Number(b.dataset.wpApprove));
  switch (b.dataset.wpAct) {
    case 'save': return wpSave();
    case 'undo': return wpUndo();
    case 'restore': return wpSel() && wpRestore(wpSel().name, { launchMissing: false });
    case 'preview': return wpSel() && pvOpen(wpSel().name);
    case 'merge': return wpCapture('merge');
    case 'replace': return wpCapture('replace');
    case 'duplicate': return wpDuplicate();
    case 'rename': return wpRename();
    case 'delete': return wpDelete();
  }
}));

function wpSel() { return wpFind(wpState.sel); }

// The home page's profile cards get a preview button beside their restore button.
afterRender.push((main, id) => {
  if (id !== 'home') return;
  for (const restore of main.querySelectorAll('button[data-as-restore]')) {
    if (restore.previousElementSibling && restore.previousElementSibling.dataset.pvOpen !== undefined) continue;
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn sm ghost';
    b.dataset.pvOpen = restore.dataset.asRestore;
    b.textContent = t('v14.pv.open');
    restore.before(b);
  }
});
