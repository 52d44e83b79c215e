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
      '<b>' + esc(c.index) + '</b><span>' + esc(monKeyName(c.key, c.name)) + '</span></button>';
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
  return '<div class="card m2-details" data-key="' + esc(c.key) + '"><h2>' + esc(title) + pills + '</h2>' +
    '<div class="m2-fields">' + rows.join('') + '</div>' + m2DetailRows(c) + '</div>';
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
    m2Details(m2.cfg.find((c) => c.key === m2.sel));
};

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
