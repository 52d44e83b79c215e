// Release 1.5 of the pages.
'use strict';

// ---- taskbars ----
// The "#taskbars" page edits the taskbars' own configuration (taskbars15.json) through taskbar_get_config
// and taskbar_set_config, never through the settings document, and sends the button-menu texts in the
// interface language.

const tb = { data: null, loading: false, error: null };

async function tbLoad() {
  if (tb.loading) return;
  tb.loading = true;
  try {
    tb.data = await invoke('taskbar_get_config');
    tb.error = null;
  } catch (e) {
    tb.error = errorOf(e).message;
  } finally {
    tb.loading = false;
  }
  if (state.page === 'taskbars') render();
}

function tbSwitch(key, checked, label, hint, disabled, extra) {
  return '<div class="setting"><div class="txt"><b>' + esc(label) + '</b>' + (hint ? '<span>' + esc(hint) + '</span>' : '') +
    '</div><label class="switch"><input type="checkbox" data-tb="' + esc(key) + '"' + (extra || '') + (checked ? ' checked' : '') +
    (disabled ? ' disabled' : '') + ' aria-label="' + esc(label) + '"><span class="track"></span></label></div>';
}

// The monitors to scale in the union of their rectangles, with a bar where one is shown.
function tbPreview(cfg, monitors) {
  const full = monitors.map((m) => ({ m, g: state.monitors.find((x) => x.stableId === m.stableId) })).filter((x) => x.g);
  if (!full.length) return '';
  const left = Math.min(...full.map((x) => x.g.x));
  const top = Math.min(...full.map((x) => x.g.y));
  const right = Math.max(...full.map((x) => x.g.x + x.g.width));
  const bottom = Math.max(...full.map((x) => x.g.y + x.g.height));
  const w = Math.max(right - left, 1);
  const h = Math.max(bottom - top, 1);
  const pct = (v) => (v * 100).toFixed(3) + '%';
  const boxes = full.map(({ m, g }) => {
    const scale = Number.isFinite(g.scale) && g.scale > 0 ? g.scale : 1;
    const barPct = Math.max(6, Math.min(33, (cfg.height * scale) / Math.max(g.height, 1) * 100));
    let bar = '';
    if (m.primary) bar = '<span class="tb-win" title="' + esc(t('v15.tb.windowsBar')) + '"></span>';
    else if (cfg.enabled && m.on) {
      bar = '<span class="tb-bar tb-' + (cfg.position === 'top' ? 'top' : 'bottom') + '" data-css="height:' + barPct.toFixed(3) + '%"></span>';
    }
    return '<div class="tb-mon" data-tb-mon="' + esc(m.stableId) + '" data-css="left:' + pct((g.x - left) / w) + ';top:' + pct((g.y - top) / h) +
      ';width:' + pct(g.width / w) + ';height:' + pct(g.height / h) + '"><span class="tb-num">' + esc(m.index) + '</span>' + bar + '</div>';
  }).join('');
  return '<div class="card tb-preview-card"><h2>' + esc(t('v15.tb.preview')) + '</h2><div class="tb-preview" data-css="aspect-ratio:' +
    w + ' / ' + h + '">' + boxes + '</div></div>';
}

PAGES.taskbars = function () {
  const top = head('v15.tb.title', t('v15.tb.subtitle'), '<span class="pill">' + esc(t('v15.tb.beta')) + '</span>');
  if (liveOnly()) return top + emptyCard(t('common.windowsOnly'));
  if (tb.error && !tb.data) {
    return top + '<div class="card"><p class="warn">' + esc(tb.error) + '</p><div class="row"><button type="button" class="btn" data-tb-act="retry">' +
      esc(t('v15.tb.retry')) + '</button></div></div>';
  }
  if (!tb.data) {
    if (!tb.loading) setTimeout(tbLoad, 0);
    return top + emptyCard(t('v15.tb.loading'));
  }
  const cfg = tb.data.config;
  const monitors = tb.data.monitors || [];
  const general = '<div class="card tb-general">' +
    tbSwitch('enabled', cfg.enabled, t('v15.tb.enabled'), t('v15.tb.enabledHint'), false) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v15.tb.position')) + '</b></div><select data-tb="position" aria-label="' +
    esc(t('v15.tb.position')) + '"><option value="bottom"' + (cfg.position !== 'top' ? ' selected' : '') + '>' + esc(t('v15.tb.bottom')) +
    '</option><option value="top"' + (cfg.position === 'top' ? ' selected' : '') + '>' + esc(t('v15.tb.top')) + '</option></select></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v15.tb.height')) + '</b><span>' + esc(t('v15.tb.heightHint')) + '</span></div>' +
    '<input type="range" min="28" max="64" step="2" value="' + esc(cfg.height) + '" data-tb="height" aria-label="' + esc(t('v15.tb.height')) +
    '"><span class="pill" data-tb-height>' + esc(t('v15.tb.px', { n: cfg.height })) + '</span></div>' +
    tbSwitch('clock', cfg.clock, t('v15.tb.clock'), '', false) + '</div>';
  let list;
  if (monitors.length <= 1) list = '<div class="empty">' + esc(t('v15.tb.onlyOne')) + '</div>';
  else {
    list = '<div class="list">' + monitors.map((m) =>
      '<div class="item"><span class="i i-monitor" aria-hidden="true"></span><div class="grow"><div class="t">' +
      esc(m.index + '. ' + monKeyName(m.stableId, m.name)) + '</div><div class="s">' +
      esc(m.primary ? t('v15.tb.usesWindows') : m.width + ' × ' + m.height) + '</div></div>' +
      tbSwitch('monitor', m.on && !m.primary, t('v15.tb.showOn', { monitor: m.index + '. ' + m.name }), '', m.primary,
        ' data-tb-monitor="' + esc(m.stableId) + '"').replace('<div class="setting">', '<div class="setting tb-mon-switch">') +
      '</div>').join('') + '</div>';
  }
  const notes = '<div class="card tb-notes"><h2>' + esc(t('v15.tb.goodToKnow')) + '</h2><ul class="sub">' +
    ['v15.tb.note1', 'v15.tb.note2', 'v15.tb.note3', 'v15.tb.note4'].map((k) => '<li>' + esc(t(k)) + '</li>').join('') + '</ul></div>';
  return top + general + '<div class="card tb-monitors"><h2>' + esc(t('v15.tb.monitors')) + '</h2>' + list + '</div>' +
    tbPreview(cfg, monitors) + notes;
};

// Sends the whole configuration with one change merged in; a rejection reloads what is stored.
async function tbSend(change) {
  if (!tb.data) return;
  const config = Object.assign({}, tb.data.config, { monitors: Object.assign({}, tb.data.config.monitors) });
  change(config);
  try {
    tb.data = await invoke('taskbar_set_config', { config });
    toast(t('common.saved'));
  } catch (e) {
    toast(errorOf(e).message, true);
    tb.data = null;
    await tbLoad();
  }
  render();
}

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (state.page !== 'taskbars' || !el || !el.dataset || !el.dataset.tb) return;
  const key = el.dataset.tb;
  if (key === 'enabled' || key === 'clock') tbSend((c) => { c[key] = el.checked; });
  else if (key === 'position') tbSend((c) => { c.position = el.value; });
  else if (key === 'height') {
    const n = parseInt(el.value, 10);
    tbSend((c) => { c.height = Number.isFinite(n) ? n : 40; });
  } else if (key === 'monitor') tbSend((c) => { c.monitors[el.dataset.tbMonitor] = el.checked; });
});

// The value in pixels while the slider moves.
document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (state.page !== 'taskbars' || !el || !el.dataset || el.dataset.tb !== 'height') return;
  const pill = $('[data-tb-height]');
  if (pill) pill.textContent = t('v15.tb.px', { n: el.value });
});

document.addEventListener('click', (ev) => {
  if (state.page !== 'taskbars') return;
  const btn = ev.target.closest('[data-tb-act="retry"]');
  if (btn) {
    tb.error = null;
    tbLoad();
  }
});

listen('monitors-changed', () => {
  tb.data = null;
  if (state.page === 'taskbars') tbLoad();
});

window.addEventListener('hashchange', () => {
  if (location.hash === '#taskbars') tbLoad();
});

// The button menu's texts in the interface language, sent again after a failure.
let tbLabelLang = null;
function tbSyncLabels() {
  if (!window.TessalyBridge || lang === tbLabelLang) return;
  tbLabelLang = lang;
  const labels = { close: t('v15.tb.menuClose'), move: t('v15.tb.menuMove'), onTop: t('v15.tb.menuOnTop') };
  invoke('taskbar_set_labels', { labels }).catch(() => { tbLabelLang = null; });
}
const tbBaseLook = applyLook;
applyLook = function () {
  tbBaseLook();
  tbSyncLabels();
};
