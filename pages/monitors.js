// The monitors page: the desk as a map of the switched-on monitors, the outputs that are connected but
// switched off, and the details of the selected monitor, from the full display configuration.
'use strict';

const M2_BOX = { w: 1000, h: 330, pad: 26 };

// The loaded configuration (null until loaded), whether a load runs, thumbnails by key, pending edits by
// key, the selected key and the error of the last load.
const m2 = { cfg: null, loading: false, thumbs: {}, edits: {}, sel: null, error: null };

// The live monitor list in the form of the configuration, for when the configuration cannot be read.
function m2FromMonitors() {
  return state.monitors.map((m) => {
    const r = m.rect || m;
    return {
      key: m.stableId || m.id, id: m.id, devicePath: m.devicePath || '', name: m.name, gpu: '', active: true,
      primary: !!m.primary, index: m.index, x: Number(r.x) || 0, y: Number(r.y) || 0,
      width: Number(r.w !== undefined ? r.w : r.width) || 0, height: Number(r.h !== undefined ? r.h : r.height) || 0,
      refreshHz: m.refreshHz, refreshExact: m.refreshExact, orientation: m.orientation || 0,
      scalePct: Math.round((Number(m.scale) || 1) * 100), dpi: null, hdr: null, scaling: '',
    };
  });
}

function m2Reselect() {
  const cfg = m2.cfg || [];
  if (cfg.some((c) => c.key === m2.sel)) return;
  const bySel = cfg.find((c) => c.id && c.id === state.sel);
  const pick = bySel || cfg.find((c) => c.primary) || cfg[0];
  m2.sel = pick ? pick.key : null;
}

// Loads the configuration; pending edits are kept when asked. A failed read falls back to the live list.
async function m2Load(keepEdits) {
  m2.loading = true;
  try {
    const cfg = await invoke('get_monitor_config', {});
    m2.cfg = Array.isArray(cfg) ? cfg : [];
    m2.error = null;
  } catch (e) {
    m2.error = errorOf(e).message;
    m2.cfg = m2FromMonitors();
  } finally {
    m2.loading = false;
  }
  if (!keepEdits) m2.edits = {};
  m2Reselect();
  if (state.page === 'monitors') render();
  return m2.cfg;
}

function m2Map(active) {
  const shown = active.filter((c) => c.width > 0 && c.height > 0);
  if (!shown.length) return '';
  const rects = shown.map((c) => ({ x: c.x, y: c.y, w: c.width, h: c.height }));
  const f = MonGeom.fit(rects, M2_BOX.w, M2_BOX.h, M2_BOX.pad);
  return '<div class="m2-map" role="listbox" aria-label="' + esc(t('mon2.arrangement')) + '">' + shown.map((c, i) => {
    const p = MonGeom.percent(rects[i], f, M2_BOX.w, M2_BOX.h);
    const css = 'left:' + p.left.toFixed(2) + '%;top:' + p.top.toFixed(2) + '%;width:' + p.width.toFixed(2) +
      '%;height:' + p.height.toFixed(2) + '%';
    const thumb = m2.thumbs[c.key] ? '<img src="' + esc(m2.thumbs[c.key]) + '" alt="">' : '';
    const sel = c.key === m2.sel;
    return '<button type="button" class="m2-mon' + (c.primary ? ' primary' : '') + (sel ? ' sel' : '') +
      '" role="option" aria-selected="' + sel + '" data-sel="' + esc(c.key) + '" data-css="' + esc(css) + '">' + thumb +
      '<b>' + esc(c.index) + '</b><span>' + esc(monKeyName(c.key, c.name)) + '</span>' + m2SplitBadge(c.key) + '</button>';
  }).join('') + '</div>';
}

function m2Off(off) {
  if (!off.length) return '';
  return '<div class="m2-off"><h3>' + esc(t('mon2.offOutputs')) + '</h3><div class="row">' + off.map((c) =>
    '<button type="button" class="btn m2-off-item' + (c.key === m2.sel ? ' sel' : '') + '" data-sel="' + esc(c.key) +
    '"><b>' + esc(c.index) + '</b> ' + esc(monKeyName(c.key, c.name)) + ' <span class="pill">' +
    esc(t('mon2.state.off')) + '</span></button>').join('') + '</div></div>';
}

function m2Field(label, value) {
  return '<div class="m2-field"><span>' + esc(label) + '</span><b>' + esc(value) + '</b></div>';
}

function m2HdrText(hdr) {
  if (!hdr || !hdr.supported) return t('mon2.hdr.none');
  return hdr.enabled ? t('mon2.hdr.on') : t('mon2.hdr.off');
}

// The details of one configuration entry; later scripts add their rows through m2DetailRows.
function m2Details(c) {
  if (!c) return '';
  const rows = [
    m2Field(t('mon2.f.number'), String(c.index)),
    m2Field(t('mon2.f.resolution'), c.width + ' × ' + c.height),
  ];
  if (c.active) {
    rows.push(m2Field(t('mon2.f.refresh'), fmtHz(hzExact(c)) + ' Hz'));
    rows.push(m2Field(t('mon2.f.scale'), (Number(c.scalePct) || 100) + ' %'));
    rows.push(m2Field(t('mon2.f.orientation'), (Number(c.orientation) || 0) + '°'));
  } else {
    rows.push(m2Field(t('mon2.f.refresh'), (Number(c.refreshHz) || 0) + ' Hz'));
  }
  if (c.dpi && Array.isArray(c.dpi.available)) {
    rows.push(m2Field(t('mon2.f.steps'), c.dpi.available.map((p) => p + ' %').join(', ')));
  }
  rows.push(m2Field(t('mon2.f.hdr'), m2HdrText(c.hdr)));
  if (c.scaling) rows.push(m2Field(t('mon2.f.scaleMode'), c.scaling));
  if (c.gpu) rows.push(m2Field(t('mon2.f.gpu'), c.gpu));
  if (c.id) rows.push(m2Field(t('mon2.f.device'), c.id));
  rows.push(m2Field(t('mon2.f.id'), monTag(c.key)));
  const title = c.index + '. ' + monFullName(c.key, c.name);
  const pills = (c.primary ? ' <span class="pill">' + esc(t('mon.primary')) + '</span>' : '') +
    (c.active ? '' : ' <span class="pill">' + esc(t('mon2.state.off')) + '</span>');
  const split = c.active ? '<div class="row"><button type="button" class="btn" data-split-open="' + esc(c.key) + '">' +
    esc(t('mon.split.edit')) + '</button></div>' : '';
  return '<div class="card m2-details" data-key="' + esc(c.key) + '"><h2>' + esc(title) + pills + '</h2>' +
    '<div class="m2-fields">' + rows.join('') + '</div>' + m2DetailRows(c) + split + '</div>';
}

// Extra rows under the details: the brightness slider of a switched-on monitor; replaced by later scripts.
function m2DetailRows(c) {
  const m = c && c.id && c.active ? monById(c.id) : null;
  return m ? '<div class="bri-quick">' + briSlider(m) + '</div>' : '';
}

PAGES.monitors = function () {
  const actions = '<button type="button" class="btn" data-action="refresh"><span class="i i-refresh" aria-hidden="true">' +
    '</span>' + esc(t('common.refresh')) + '</button><button type="button" class="btn" data-action="identify">' +
    '<span class="i i-target" aria-hidden="true"></span>' + esc(t('mon.identify')) + '</button>';
  if (liveOnly()) return head('mon.title', t('mon.subtitle', { count: 0 }), actions) + emptyCard(t('common.windowsOnly'));
  if (!m2.cfg && !m2.loading) setTimeout(() => { m2Load(true); }, 0);
  if (!m2.cfg) return head('mon.title', t('mon.subtitle', { count: state.monitors.length }), actions) +
    '<div class="card"><div class="empty">' + esc(t('mon2.loading')) + '</div></div>';
  const active = m2.cfg.filter((c) => c.active);
  const off = m2.cfg.filter((c) => !c.active);
  const note = m2.error ? '<p class="sub m2-error">' + esc(t('mon2.cfgUnavailable', { error: m2.error })) + '</p>' : '';
  const map = active.length ? '<div class="card m2-desk">' + m2Map(active) + m2Off(off) + note + '</div>'
    : emptyCard(t('v16.loadFailed'));
  return head('mon.title', t('mon.subtitle', { count: active.length }), actions) + map +
    m2Details(m2.cfg.find((c) => c.key === m2.sel)) + m2UsageCard();
};

// ---- monitor splits ----
// The split editor works on its own copy (columns, rows, paddings) and stores it whole on save; its
// geometry comes from MonGeom, which computes exactly what the program does.

const M2S_MAX = { columns: 8, rows: 6 };
let m2s = null;

function m2SplitOf(key) {
  const splits = state.settings && state.settings.monitorSplits;
  return splits && typeof splits === 'object' ? splits[key] : undefined;
}

function m2SplitBadge(key) {
  const sp = m2SplitOf(key);
  if (!sp) return '';
  const n = (l) => (Array.isArray(l) && l.length ? l.length : 1);
  return '<span class="pill m2-split-badge">' + esc(n(sp.columns) + '×' + n(sp.rows)) + '</span>';
}

function m2UsageCard() {
  const u = (state.settings && state.settings.splitUsage) || { maximize: true, moveActions: true, snap: true, maximizeButton: false };
  return '<div class="card m2-usage"><h2>' + esc(t('mon.usage.title')) + '</h2>' +
    sw('splitUsage.maximize', u.maximize !== false, t('mon.usage.maximize')) +
    sw('splitUsage.moveActions', u.moveActions !== false, t('mon.usage.moveActions')) +
    sw('splitUsage.snap', u.snap !== false, t('mon.usage.snap')) +
    sw('splitUsage.maximizeButton', !!u.maximizeButton, t('mon.usage.maximizeButton')) + '</div>';
}

function m2OpenSplit(key) {
  const c = (m2.cfg || []).find((x) => x.key === key);
  if (!c) return;
  const saved = m2SplitOf(key) || {};
  const pad = saved.padding || {};
  const num = (v) => Math.max(0, Math.min(2000, Math.round(Number(v) || 0)));
  m2s = {
    key, name: monKeyName(c.key, c.name), w: Math.max(1, Number(c.width) || 1), h: Math.max(1, Number(c.height) || 1),
    columns: Array.isArray(saved.columns) && saved.columns.length ? saved.columns.slice() : [1],
    rows: Array.isArray(saved.rows) && saved.rows.length ? saved.rows.slice() : [1],
    padding: { left: num(pad.left), top: num(pad.top), right: num(pad.right), bottom: num(pad.bottom) },
  };
  sheet(t('mon.split.title', { name: m2s.name }), m2SplitMarkup());
}

function m2SplitRefresh() {
  const body = $('#sheet-body');
  if (!body || !m2s) return;
  body.innerHTML = m2SplitMarkup();
  applyCss(body);
}

function m2SplitCount(kind) {
  const list = m2s[kind];
  return '<div class="m2s-count"><span>' + esc(t('mon.split.' + kind)) + '</span>' +
    '<button type="button" class="btn sm" data-split-count="' + kind + ':-1" aria-label="' + esc(t('mon.split.fewer') + ' · ' +
      t('mon.split.' + kind)) + '"' + (list.length <= 1 ? ' disabled' : '') + '>−</button><b>' + list.length + '</b>' +
    '<button type="button" class="btn sm" data-split-count="' + kind + ':1" aria-label="' + esc(t('mon.split.more') + ' · ' +
      t('mon.split.' + kind)) + '"' + (list.length >= M2S_MAX[kind] ? ' disabled' : '') + '>+</button></div>';
}

function m2SplitShares(kind) {
  const list = m2s[kind];
  const key = kind === 'columns' ? 'mon.split.column' : 'mon.split.row';
  return '<div class="m2s-shares">' + list.map((v, i) => '<label><span>' + esc(t(key, { n: i + 1 })) + '</span>' +
    '<input type="number" min="5" max="95" step="0.1" value="' + (v * 100).toFixed(1) + '" data-split-share="' + kind + ':' + i + '"' +
    (list.length < 2 ? ' disabled' : '') + '></label>').join('') + '</div>';
}

function m2SplitPreview() {
  const full = { x: 0, y: 0, w: m2s.w, h: m2s.h };
  const inner = MonGeom.padded(full, m2s.padding);
  const areas = MonGeom.splitAreas(full, { columns: m2s.columns, rows: m2s.rows, padding: m2s.padding });
  const pct = (v, total) => (v / total * 100).toFixed(3);
  const box = (r) => 'left:' + pct(r.x, m2s.w) + '%;top:' + pct(r.y, m2s.h) + '%;width:' + pct(r.w, m2s.w) + '%;height:' + pct(r.h, m2s.h) + '%';
  let lines = '';
  let sum = 0;
  m2s.columns.slice(0, -1).forEach((v, i) => {
    sum += v;
    lines += '<div class="m2s-line col" data-split-line="columns:' + i + '" data-css="left:' +
      pct(inner.x + inner.w * sum, m2s.w) + '%;top:' + pct(inner.y, m2s.h) + '%;height:' + pct(inner.h, m2s.h) + '%"></div>';
  });
  sum = 0;
  m2s.rows.slice(0, -1).forEach((v, i) => {
    sum += v;
    lines += '<div class="m2s-line row" data-split-line="rows:' + i + '" data-css="top:' +
      pct(inner.y + inner.h * sum, m2s.h) + '%;left:' + pct(inner.x, m2s.w) + '%;width:' + pct(inner.w, m2s.w) + '%"></div>';
  });
  return '<div class="m2s-preview" data-css="aspect-ratio:' + m2s.w + ' / ' + m2s.h + '">' +
    '<div class="m2s-inner" data-css="' + box(inner) + '"></div>' +
    areas.map((a, i) => '<div class="m2s-area" data-css="' + box(a) + '"><b>' + (i + 1) + '</b><span>' + a.w + ' × ' + a.h +
      '</span></div>').join('') + lines + '</div>';
}

function m2SplitMarkup() {
  const pad = ['left', 'top', 'right', 'bottom'].map((k) => '<label><span>' + esc(t('mon.split.' + k)) + '</span>' +
    '<input type="number" min="0" max="2000" step="1" value="' + m2s.padding[k] + '" data-split-pad="' + k + '"></label>').join('');
  return '<div class="m2s">' + m2SplitPreview() + '<div class="row">' + m2SplitCount('columns') + m2SplitCount('rows') +
    '<button type="button" class="btn sm" data-split-equal="1">' + esc(t('mon.split.equal')) + '</button></div>' +
    m2SplitShares('columns') + m2SplitShares('rows') + '<h3>' + esc(t('mon.split.padding')) + '</h3><div class="m2s-pad">' + pad +
    '</div><div class="row end"><button type="button" class="btn" data-split-remove="1">' + esc(t('mon.split.remove')) +
    '</button><button type="button" class="btn" data-split-cancel="1">' + esc(t('common.cancel')) + '</button>' +
    '<button type="button" class="btn primary" data-split-save="1">' + esc(t('common.save')) + '</button></div></div>';
}

async function m2SplitStore(split, okText) {
  if (!state.settings) return;
  if (!state.settings.monitorSplits || typeof state.settings.monitorSplits !== 'object') state.settings.monitorSplits = {};
  if (split) state.settings.monitorSplits[m2s.key] = split;
  else delete state.settings.monitorSplits[m2s.key];
  const dlg = $('#sheet');
  if (dlg && dlg.open) dlg.close();
  m2s = null;
  await saveSettingsNow(okText).catch(() => {});
  render();
}

document.addEventListener('click', clickGuard(async (ev) => {
  const open = ev.target.closest('[data-split-open]');
  if (open && open.closest('#main')) return m2OpenSplit(open.dataset.splitOpen);
  if (!m2s) return;
  const el = ev.target.closest('#sheet button');
  if (!el) return;
  if (el.dataset.splitCount) {
    const [kind, step] = el.dataset.splitCount.split(':');
    const n = Math.max(1, Math.min(M2S_MAX[kind], m2s[kind].length + Number(step)));
    m2s[kind] = MonGeom.even(n);
  } else if (el.dataset.splitEqual) {
    m2s.columns = MonGeom.even(m2s.columns.length);
    m2s.rows = MonGeom.even(m2s.rows.length);
  } else if (el.dataset.splitSave) {
    const split = { columns: MonGeom.cleanFractions(m2s.columns, 8), rows: MonGeom.cleanFractions(m2s.rows, 6), padding: m2s.padding };
    return m2SplitStore(MonGeom.isNoop(split) ? null : split, t('mon.split.saved'));
  } else if (el.dataset.splitRemove) {
    return m2SplitStore(null, t('mon.split.removed'));
  } else if (el.dataset.splitCancel) {
    m2s = null;
    $('#sheet').close();
    return;
  } else {
    return;
  }
  m2SplitRefresh();
}));

document.addEventListener('change', (ev) => {
  if (!m2s || !ev.target.closest || !ev.target.closest('#sheet')) return;
  const el = ev.target;
  if (el.dataset.splitShare) {
    const [kind, i] = el.dataset.splitShare.split(':');
    if (el.value === '') return;
    m2s[kind] = MonGeom.setShare(m2s[kind], Number(i), Number(el.value), M2S_MAX[kind]);
  } else if (el.dataset.splitPad) {
    m2s.padding[el.dataset.splitPad] = Math.max(0, Math.min(2000, Math.round(Number(el.value) || 0)));
  } else {
    return;
  }
  m2SplitRefresh();
});

// Dragging a boundary line: the pointer's place within the padded inner rectangle moves that boundary.
let m2sDrag = null;
document.addEventListener('pointerdown', (ev) => {
  const line = m2s && ev.target.closest && ev.target.closest('[data-split-line]');
  if (!line) return;
  const [kind, i] = line.dataset.splitLine.split(':');
  m2sDrag = { kind, i: Number(i) };
  ev.preventDefault();
});
document.addEventListener('pointerup', (ev) => {
  if (!m2sDrag || !m2s) return;
  const inner = $('#sheet .m2s-inner');
  const drag = m2sDrag;
  m2sDrag = null;
  if (!inner) return;
  const r = inner.getBoundingClientRect();
  const pos = drag.kind === 'columns' ? (ev.clientX - r.left) / Math.max(1, r.width) : (ev.clientY - r.top) / Math.max(1, r.height);
  m2s[drag.kind] = MonGeom.moveDivider(m2s[drag.kind], drag.i, pos);
  m2SplitRefresh();
});

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'monitors') return;
  const el = ev.target.closest('[data-sel], button[data-action="refresh"]');
  if (!el || !el.closest('#main')) return;
  if (el.dataset.sel !== undefined) {
    m2.sel = el.dataset.sel;
    const c = (m2.cfg || []).find((x) => x.key === m2.sel);
    if (c && c.id) {
      state.sel = c.id;
      loadModes(c.id);
    }
    render();
  } else {
    state.modes = {};
    await loadMonitors();
    await m2Load(false);
  }
}));

// A changed desk changes the configuration too: reload it when it was loaded.
listen('monitors-changed', () => {
  if (m2.cfg || state.page === 'monitors') m2Load(true);
});
