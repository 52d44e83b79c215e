// The diagnostics page: what the program sees of monitors, hotkeys and automatic restores, and the
// anonymised text for a problem report.
'use strict';

const dg = { data: null, loading: false, text: null, error: null };

const DG_FIXED = {
  hdmi: 'HDMI', displayPort: 'DisplayPort', dvi: 'DVI', vga: 'VGA (D-Sub)', usbC: 'USB-C (DisplayPort)',
  sVideo: 'S-Video', composite: 'Composite', component: 'Component', sdi: 'SDI', udi: 'UDI', dJpn: 'D-Terminal',
  sdtv: 'SDTV',
};
const DG_KEYED = ['internal', 'embeddedDisplayPort', 'lvds', 'udiEmbedded', 'miracast', 'indirectWired',
  'indirectVirtual', 'other', 'unknown'];
const DG_SOURCES = ['topology', 'snapshot', 'scramble', 'startup', 'topologyNone', 'rule', 'hotkey', 'tray'];

function dgConn(word) {
  if (Object.prototype.hasOwnProperty.call(DG_FIXED, word)) return DG_FIXED[word];
  return t('v13.diag.conn.' + (DG_KEYED.includes(word) ? word : 'unknown'));
}

function dgSource(word) { return DG_SOURCES.includes(word) ? t('v13.diag.src.' + word) : String(word || ''); }

function dgShowing() { return state.page === 'diag'; }

async function dgLoad() {
  if (dg.loading) return;
  dg.loading = true;
  dg.error = null;
  if (dgShowing()) render();
  try {
    dg.data = await invoke('diag_get');
  } catch (e) {
    dg.error = errorOf(e).message;
  }
  dg.loading = false;
  if (dgShowing()) render();
}

async function dgText() {
  const text = await invoke('diag_text');
  dg.text = String(text);
  const pre = $('#dg-text');
  if (pre) pre.textContent = dg.text;
  return dg.text;
}

async function diagCopy() {
  try {
    const text = await dgText();
    await navigator.clipboard.writeText(text);
    toast(t('v13.diag.copied'));
  } catch (e) {
    toast(t('v13.diag.copyFailed', { error: errorOf(e).message }), true);
  }
}

// The message with any earlier diagnostics block (and the blank lines before it) replaced by `text`.
function dgMerged(message, text) {
  const lines = String(message || '').split('\n');
  const at = lines.findIndex((l) => l.startsWith('Tessaly diagnostics ('));
  const kept = at >= 0 ? lines.slice(0, at) : lines;
  const base = kept.join('\n').replace(/\s+$/, '');
  return Array.from(base + '\n\n' + text).slice(0, REP_MAX).join('');
}

function dgFill(text) {
  const field = $('#rep-msg');
  if (!field) return;
  field.value = dgMerged(field.value, text);
  field.dispatchEvent(new Event('input', { bubbles: true }));
  field.focus();
  field.setSelectionRange(0, 0);
  field.scrollTop = 0;
}

async function dgAttach(openForm) {
  let text;
  try {
    text = await dgText();
  } catch (e) {
    toast(errorOf(e).message, true);
    return;
  }
  if (openForm) repOpen();
  dgFill(text);
}

const dgRepOpen = repOpen;
// eslint-disable-next-line no-global-assign
repOpen = function () {
  dgRepOpen();
  const field = $('#rep-msg');
  if (!field || $('#dg-attach-here')) return;
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.className = 'link';
  btn.id = 'dg-attach-here';
  btn.dataset.dg = 'attach-here';
  btn.textContent = t('v13.diag.addToReport');
  field.insertAdjacentElement('afterend', btn);
};

function dgPill(on, label) {
  return '<span class="pill' + (on ? ' ok' : '') + '">' + esc(label) + ': ' + esc(on ? t('v13.diag.on') : t('v13.diag.off')) + '</span>';
}

function dgRow(label, value) {
  return '<div class="kv"><span>' + esc(label) + '</span><b>' + esc(value) + '</b></div>';
}

function dgEvent(e) {
  if (!e) return esc(t('v13.diag.noRestore'));
  let what;
  if (e.source === 'topologyNone') what = t('v13.diag.nothingToRestore');
  else if (e.ok) what = typeof wpResultMsg === 'function' ? wpResultMsg(e) : t('wpp.result', e);
  else what = t('v13.diag.failed', { error: e.error });
  return '<span class="pill">' + esc(dgSource(e.source)) + '</span> ' + esc(e.profile || '—') + ' · ' +
    esc(fmtDate(e.time)) + ' · ' + esc(what);
}

function dgMonitorCard(m) {
  const name = m.stableId ? monKeyName(m.stableId, m.name) : m.name;
  let mode = t('v13.diag.switchedOff');
  if (m.active) {
    mode = m.width + '×' + m.height + ' · ' + fmtHz(m.refresh) + ' Hz';
    if (m.bitsPerPixel) mode += ' · ' + m.bitsPerPixel + ' bit';
    mode += ' · ' + m.orientation + '°';
  }
  let scale = t('v13.diag.unknown');
  if (m.scalePct) scale = m.scaleRecommended ? t('v13.diag.scaleRec', { pct: m.scalePct, rec: m.scaleRecommended }) : m.scalePct + '%';
  const hdr = !m.hdrSupported ? t('v13.diag.hdrNo') : m.hdrEnabled ? t('v13.diag.hdrOn') : t('v13.diag.hdrOff');
  const ddc = !m.ddc ? t('v13.diag.ddcNo')
    : (m.brightness !== null && m.brightness !== undefined) ? t('v13.diag.ddcBrightness', { value: m.brightness })
      : t('v13.diag.ddcYes');
  return '<div class="card dg-monitor"><div class="t"><b>' + esc(m.index) + '. ' + esc(name) + '</b> ' +
    (m.primary ? '<span class="pill">' + esc(t('v13.diag.primary')) + '</span> ' : '') +
    (!m.active ? '<span class="pill">' + esc(t('v13.diag.switchedOff')) + '</span>' : '') + '</div>' +
    '<div class="s">' + esc(m.gpu || t('v13.diag.gpuUnknown')) + '</div>' +
    dgRow(t('v13.diag.connection'), dgConn(m.connection)) +
    dgRow(t('v13.diag.mode'), mode) +
    dgRow(t('v13.diag.scale'), scale) +
    dgRow(t('v13.diag.hdr'), hdr) +
    dgRow(t('v13.diag.ddc'), ddc) +
    dgRow(t('v13.diag.position'), m.active ? m.x + ', ' + m.y : '—') +
    dgRow(t('v13.diag.gdi'), m.gdi || '—') +
    dgRow(t('v13.diag.stableId'), m.stableId || '—') + '</div>';
}

function dgHotkeys(list) {
  const bad = list.filter((h) => h.state !== 'ok');
  if (!bad.length) return '<div class="card"><h2>' + esc(t('v13.diag.hotkeys')) + '</h2><span class="pill ok">' +
    esc(t('v13.diag.hotkeysOk', { count: list.length })) + '</span></div>';
  return '<div class="card"><h2>' + esc(t('v13.diag.hotkeys')) + '</h2><p>' +
    esc(t('v13.diag.hotkeysBad', { count: bad.length })) + '</p>' + bad.map((h) => {
    const label = h.kind === 'profile' ? h.name : h.kind === 'action' ? actLabel(h.name) : h.name;
    const stateText = typeof hk13StateText === 'function' ? hk13StateText(h) : h.state;
    const keys = typeof v13Keys === 'function' ? v13Keys(h.accel) : esc(h.accel);
    return '<div class="item"><div class="grow"><div class="t">' + esc(label) + '</div><div class="s">' +
      esc(stateText) + '</div></div>' + keys + '<a class="btn" href="' + (h.kind === 'profile' ? '#wprofiles' : '#hotkeys') +
      '">' + esc(t('v13.diag.change')) + '</a></div>';
  }).join('') + '</div>';
}

function dgRestore(r) {
  r = r || {};
  const differs = r.lastAny && JSON.stringify(r.lastAny) !== JSON.stringify(r.lastAuto);
  return '<div class="card"><h2>' + esc(t('v13.diag.restore')) + '</h2><div class="row">' +
    dgPill(!!r.onMonitorChange, t('v13.diag.onMonitorChange')) + dgPill(!!r.appMemory, t('v13.diag.appMemory')) +
    dgPill(!!r.startupRestore, t('v13.diag.startupRestore')) + '</div>' +
    dgRow(t('v13.diag.bound'), t('v13.diag.boundCount', { count: r.boundProfiles || 0, here: r.boundHere || 0 })) +
    '<div class="kv"><span>' + esc(t('v13.diag.lastAuto')) + '</span><b>' + dgEvent(r.lastAuto) + '</b></div>' +
    (differs ? '<div class="kv"><span>' + esc(t('v13.diag.lastAny')) + '</span><b>' + dgEvent(r.lastAny) + '</b></div>' : '') +
    '</div>';
}

PAGES.diag = function () {
  const actions =
    '<button type="button" class="btn" data-dg="refresh"' + (dg.loading ? ' disabled' : '') + '>' + esc(t('v13.diag.refresh')) +
    '</button><button type="button" class="btn" data-dg="copy">' + esc(t('v13.diag.copy')) +
    '</button><button type="button" class="btn primary" data-dg="attach">' + esc(t('v13.diag.attach')) + '</button>';
  const top = head('v13.diag.title', t('v13.diag.subtitle'), actions);
  if (!dg.data && !dg.loading && !dg.error && !liveOnly()) setTimeout(dgLoad, 0);
  if (liveOnly()) return top + emptyCard(t('common.windowsOnly'));
  if (dg.error && !dg.data) {
    return top + '<div class="card"><h2>' + esc(t('v13.diag.loadFailed')) + '</h2><p>' + esc(dg.error) +
      '</p><button type="button" class="btn" data-dg="refresh">' + esc(t('v13.diag.retry')) + '</button></div>';
  }
  if (!dg.data) return top + emptyCard(t('v13.diag.loading'));
  const d = dg.data;
  const app = d.app || {};
  const monitors = Array.isArray(d.monitors) ? d.monitors : [];
  const on = monitors.filter((m) => m.active).length;
  const build = app.portable ? t('v13.diag.buildPortable', { build: app.build }) : t('v13.diag.build', { build: app.build });
  let html = top;
  if (dg.error) html += '<div class="alert" role="alert">' + esc(dg.error) + '</div>';
  html += '<div class="card">' + dgRow('Windows', app.os) + dgRow('Tessaly', (app.version || '') + ' ' + build) +
    dgRow('WebView2', app.webview) +
    '<div class="kv"><span>' + esc(t('v13.diag.fingerprint')) + '</span><b>' + esc(d.fingerprint) + '</b><span class="hint">' +
    esc(t('v13.diag.fingerprintHint')) + '</span></div>' +
    dgRow(t('v13.diag.monitors'), t('v13.diag.onOff', { on, off: monitors.length - on })) + '</div>';
  html += '<h2>' + esc(t('v13.diag.monitors')) + '</h2>' + monitors.map(dgMonitorCard).join('');
  html += dgHotkeys(Array.isArray(d.hotkeys) ? d.hotkeys : []);
  html += dgRestore(d.autoRestore);
  html += '<div class="card"><h2>' + esc(t('v13.diag.textTitle')) + '</h2><p>' + esc(t('v13.diag.textHint')) +
    '</p><details id="dg-text-box"><summary>' + esc(t('v13.diag.showText')) + '</summary><pre id="dg-text">' +
    esc(dg.text || '') + '</pre></details></div>';
  return html;
};

(function dgStart() {
  document.addEventListener('click', clickGuard(async function (ev) {
    const btn = ev.target && ev.target.closest ? ev.target.closest('[data-dg]') : null;
    if (!btn) return;
    const what = btn.dataset.dg;
    if (what === 'refresh') {
      dg.data = null;
      dg.text = null;
      dg.error = null;
      await dgLoad();
    } else if (what === 'copy') {
      await diagCopy();
    } else if (what === 'attach') {
      await dgAttach(true);
    } else if (what === 'attach-here') {
      await dgAttach(false);
    }
  }));
  document.addEventListener('toggle', (ev) => {
    if (ev.target && ev.target.id === 'dg-text-box' && ev.target.open && dg.text === null) quiet(dgText());
  }, true);
  listen('monitors-changed', () => {
    dg.data = null;
    if (dgShowing()) dgLoad();
  });
})();
