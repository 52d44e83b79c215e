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

// ---- phone remote ----
// The "#remote" page turns the phone remote on, picks the port, keeps the firewall rule, pairs phones,
// renames and revokes them and shows what they did. It talks to the program only through the remote
// page commands and "remote-changed"; every name a phone or the network gave is inserted as text.

const rm = { data: null, fw: null, loading: false, tick: 0, devices: 0, error: '', oldPort: null };

// The shell's own keys fall back to this release's texts.
(function rmFillKeys() {
  const all = window.I18N || {};
  const pairs = [['nav.remote', 'v15.nav.remote'], ['nav.taskbars', 'v15.nav.taskbars'], ['v13.diag.src.remote', 'v15.diag.srcRemote']];
  for (const code of Object.keys(all)) {
    const d = all[code];
    for (const [key, from] of pairs) if (!(key in d) && from in d) d[key] = d[from];
  }
  if (Array.isArray(window.DIAG_RESTORE_SOURCES) && !window.DIAG_RESTORE_SOURCES.includes('remote')) {
    window.DIAG_RESTORE_SOURCES.push('remote');
  }
})();

function rmPortField() {
  const a = document.activeElement;
  return !!(a && a.id === 'rm-port');
}

async function rmLoad(withFw) {
  if (rm.loading) return;
  rm.loading = true;
  const before = rm.data;
  try {
    const data = await invoke('remote_get_state');
    const devices = Array.isArray(data.devices) ? data.devices : [];
    if (before && before.pairing && !data.pairing && devices.length > rm.devices && devices.length) {
      toast(t('v15.rm.pairedToast', { name: devices[devices.length - 1].name }));
    }
    rm.devices = devices.length;
    rm.data = data;
    rm.error = '';
    if (withFw && data.enabled) {
      const fw = await quiet(invoke('remote_firewall_status'));
      rm.fw = fw && typeof fw === 'object' ? fw : null;
    }
  } catch (e) {
    rm.error = errorOf(e).message;
    if (rm.data) toast(rm.error, true);
  } finally {
    rm.loading = false;
  }
  rmCountdown();
  if (state.page === 'remote' && !rmPortField()) render();
}

function rmTime(seconds) {
  const s = Math.max(0, seconds | 0);
  return Math.floor(s / 60) + ':' + String(s % 60).padStart(2, '0');
}

// While a code is shown: the time left every second, and a load every second tick so a phone that paired
// makes the code go within about two seconds.
function rmCountdown() {
  clearInterval(rm.tick);
  rm.tick = 0;
  if (!rm.data || !rm.data.pairing || state.page !== 'remote') return;
  let n = 0;
  rm.tick = setInterval(() => {
    const p = rm.data && rm.data.pairing;
    if (!p || state.page !== 'remote') {
      clearInterval(rm.tick);
      rm.tick = 0;
      return;
    }
    p.secondsLeft = Math.max(0, (p.secondsLeft | 0) - 1);
    const line = document.getElementById('rm-expires');
    if (line) line.textContent = t('v15.rm.expires', { time: rmTime(p.secondsLeft) });
    n += 1;
    if (n % 2 === 0 || p.secondsLeft === 0) rmLoad(false);
  }, 1000);
}

function rmPill(text, warn) {
  return '<span class="pill' + (warn ? ' warn' : '') + '">' + esc(text) + '</span>';
}

function rmErrText(code) {
  return ['portInUse', 'noNetwork', 'bindFailed'].includes(code) ? t('v15.rm.err.' + code) : String(code);
}

function rmActText(code) {
  const known = ['pair', 'pairFailed', 'unpair', 'restoreProfile', 'applyDisplayProfile', 'confirmDisplay', 'undoRestore',
    'brightness', 'dim', 'monitorPower', 'moveForeground'];
  return known.includes(code) ? t('v15.rm.act.' + code) : String(code);
}

function rmServerCard(d) {
  const s = d.server || {};
  let pill;
  if (!d.enabled) pill = rmPill(t('v15.rm.off'));
  else if (s.running && s.error) pill = rmPill(t('v15.rm.runningPartial'), true);
  else if (s.running) pill = rmPill(t('v15.rm.running'));
  else pill = rmPill(t('v15.rm.notRunning'), true);
  let out = '<div class="card rm-server"><h2>' + esc(t('v15.rm.serverTitle')) + ' ' + pill + '</h2>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v15.rm.enable')) + '</b><span>' + esc(t('v15.rm.enableHint')) +
    '</span></div><label class="switch"><input type="checkbox" id="rm-enabled" data-rm="enabled"' + (d.enabled ? ' checked' : '') +
    ' aria-label="' + esc(t('v15.rm.enable')) + '"><span class="track"></span></label></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v15.rm.port')) + '</b><span>' + esc(t('v15.rm.portHint', { port: d.defaultPort })) +
    '</span></div><div class="row"><input type="number" id="rm-port" min="1024" max="65535" step="1" value="' + esc(d.port) +
    '" aria-label="' + esc(t('v15.rm.port')) + '"><button type="button" class="btn" data-rm-act="port">' + esc(t('common.save')) +
    '</button></div></div>';
  if (d.enabled && s.error && !s.running) out += '<p class="warn" id="rm-error">' + esc(rmErrText(s.error)) + '</p>';
  const urls = Array.isArray(d.urls) ? d.urls : [];
  if (d.enabled && urls.length) {
    out += '<p class="sub">' + esc(t('v15.rm.address')) + ' ' + urls.map((u) => '<code>' + esc(u) + '</code>').join(' ') + '</p>';
  }
  if (d.enabled && s.running && s.error) {
    const reason = t(s.error === 'portInUse' ? 'v15.rm.partialReason.portInUse' : 'v15.rm.partialReason.bindFailed');
    out += '<p class="sub" id="rm-partial">' + esc(t('v15.rm.partial', { reason })) + '</p>';
    const failed = Array.isArray(d.failedAddresses) ? d.failedAddresses : [];
    if (failed.length) {
      out += '<p class="sub">' + esc(t('v16.rm.failedList')) + ' ' + failed.map((a) => '<code>' + esc(a) + '</code>').join(' ') + '</p>';
    }
  }
  return out + '</div>';
}

function rmFirewallCard(d) {
  if (!d.enabled) return '';
  const fw = rm.fw;
  let pill;
  if (!fw || !fw.checked) pill = rmPill(t('v15.rm.fw.unknown'));
  else if (fw.ruleExists) pill = rmPill(t('v15.rm.fw.present'));
  else pill = rmPill(t('v15.rm.fw.missing'), true);
  const exists = !!(fw && fw.ruleExists);
  let out = '<div class="card rm-fw"><h2>' + esc(t('v15.rm.fw.title')) + ' ' + pill + '</h2><p class="sub">' + esc(t('v15.rm.fw.intro')) +
    '</p><div class="row">' + (exists
      ? '<button type="button" class="btn" data-rm-act="fwRemove">' + esc(t('v15.rm.fw.remove')) + '</button>'
      : '<button type="button" class="btn primary" data-rm-act="fwAdd">' + esc(t('v15.rm.fw.add')) + '</button>') +
    '<button type="button" class="btn" data-rm-act="fwCheck">' + esc(t('v15.rm.fw.check')) + '</button></div>';
  if (rm.oldPort !== null && rm.oldPort !== d.port) {
    out += '<div class="row" id="rm-oldrule"><span class="sub">' + esc(t('v16.rm.fw.oldRule', { port: rm.oldPort })) +
      '</span><button type="button" class="btn" data-rm-act="fwRemoveOld">' + esc(t('v16.rm.fw.removeOld')) + '</button></div>';
  }
  out += '<details class="rm-manual"><summary>' + esc(t('v15.rm.fw.manualTitle')) + '</summary><ol class="sub">' +
    '<li>' + esc(t('v15.rm.fw.step1')) + '</li><li>' + esc(t('v15.rm.fw.step2')) + '</li><li>' +
    esc(t('v15.rm.fw.step3', { port: d.port })) + '</li><li>' + esc(t('v15.rm.fw.step4')) + '</li></ol></details>';
  return out + '</div>';
}

function rmPairCard(d) {
  const p = d.pairing;
  const running = !!(d.server && d.server.running);
  let out = '<div class="card rm-pair"><h2>' + esc(t('v15.rm.pairTitle')) + '</h2>';
  if (p) {
    const code = String(p.code || '');
    const url = String(p.url || '');
    const bare = url.includes('#') ? url.slice(0, url.indexOf('#')) : url;
    out += '<div class="rm-pairing">' + (p.qr ? '<div class="rm-qr" id="rm-qr" role="img" aria-label="' + esc(t('v15.rm.qrLabel')) + '"></div>' : '') +
      '<div><p class="sub">' + esc(t('v15.rm.pairSteps')) + '</p><div class="sub">' + esc(t('v15.rm.code')) + '</div>' +
      '<div class="rm-code" id="rm-code"><span>' + esc(code.slice(0, 3)) + '</span> <span>' + esc(code.slice(3)) + '</span></div>' +
      '<p class="sub" id="rm-expires">' + esc(t('v15.rm.expires', { time: rmTime(p.secondsLeft) })) + '</p>' +
      '<p class="sub">' + esc(t('v15.rm.orOpen')) + ' <code id="rm-url">' + esc(bare) + '</code></p>' +
      '<button type="button" class="btn" data-rm-act="pairCancel">' + esc(t('common.cancel')) + '</button></div></div>';
  } else {
    out += '<p class="sub">' + esc(t('v15.rm.pairIntro')) + '</p><div class="row"><button type="button" class="btn primary" data-rm-act="pair"' +
      (d.enabled && running ? '' : ' disabled') + '>' + esc(t('v15.rm.pairStart')) + '</button>' +
      (d.enabled ? '' : '<span class="sub" id="rm-enable-first">' + esc(t('v15.rm.enableFirst')) + '</span>') + '</div>';
  }
  return out + '</div>';
}

function rmDevicesCard(d) {
  const devices = Array.isArray(d.devices) ? d.devices : [];
  let out = '<div class="card rm-devices"><h2>' + esc(t('v15.rm.devices')) +
    (devices.length ? ' <button type="button" class="btn" data-rm-act="revokeAll">' + esc(t('v15.rm.revokeAll')) + '</button>' : '') + '</h2>';
  if (!devices.length) {
    out += '<div class="empty">' + esc(t('v15.rm.noDevices')) + '</div>';
    if (d.enabled && d.server && d.server.running && !d.pairing) {
      out += '<button type="button" class="btn primary" data-rm-act="pair">' + esc(t('v15.rm.pairStart')) + '</button>';
    }
    return out + '</div>';
  }
  out += '<div class="list">' + devices.map((dev) => '<div class="item rm-device"><div class="grow"><div class="t">' + esc(dev.name) +
    '</div><div class="s">' + esc(t('v15.rm.devMeta', { paired: fmtDate(dev.createdAt), seen: fmtDate(dev.lastSeen) })) + '</div></div>' +
    '<button type="button" class="btn" data-rm-act="rename" data-rm-id="' + esc(dev.id) + '">' + esc(t('v15.rm.rename')) + '</button>' +
    '<button type="button" class="btn" data-rm-act="revoke" data-rm-id="' + esc(dev.id) + '">' + esc(t('v15.rm.revoke')) + '</button></div>').join('') +
    '</div>';
  return out + '</div>';
}

function rmLogCard(d) {
  const log = Array.isArray(d.log) ? d.log : [];
  let out = '<div class="card rm-log"><h2>' + esc(t('v15.rm.log')) + '</h2><p class="sub">' + esc(t('v15.rm.logHint')) + '</p>';
  if (!log.length) return out + '<div class="empty">' + esc(t('v15.rm.noLog')) + '</div></div>';
  out += '<div class="list">' + log.map((e) => '<div class="item rm-entry"><span class="rm-time">' + esc(fmtDate(e.time)) + '</span><div class="grow">' +
    esc(rmActText(e.action)) + ' · ' + esc(e.device || t('v15.rm.unknownDevice')) + '</div>' +
    rmPill(t(e.ok ? 'v15.rm.ok' : 'v15.rm.failed'), !e.ok) + '</div>').join('') + '</div>';
  return out + '</div>';
}

PAGES.remote = function () {
  const top = head('v15.rm.title', t('v15.rm.subtitle'));
  if (!rm.data) {
    if (rm.error) {
      return top + '<div class="card"><p class="warn">' + esc(t('v16.loadFailed')) + '</p><p class="sub">' + esc(rm.error) +
        '</p><div class="row"><button type="button" class="btn" data-rm-act="retry">' + esc(t('v16.retry')) + '</button></div></div>';
    }
    if (!rm.loading) setTimeout(() => rmLoad(true), 0);
    return top + emptyCard(t('v15.rm.loading'));
  }
  const d = rm.data;
  const safety = '<div class="card rm-safety"><h2>' + esc(t('v15.rm.secTitle')) + '</h2><ul class="sub">' +
    ['v15.rm.sec1', 'v15.rm.sec2', 'v15.rm.sec3', 'v15.rm.sec4'].map((k) => '<li>' + esc(t(k)) + '</li>').join('') + '</ul></div>';
  return top + rmServerCard(d) + rmFirewallCard(d) + rmPairCard(d) + rmDevicesCard(d) + rmLogCard(d) + safety;
};

// The QR picture as SVG elements: a white square and one path of 1 × 1 squares, four modules of margin.
afterRender.push((main, id) => {
  if (id !== 'remote') return;
  const box = main.querySelector('#rm-qr');
  const qr = rm.data && rm.data.pairing && rm.data.pairing.qr;
  if (!box || !qr) return;
  const size = qr.size | 0;
  const bits = String(qr.bits || '');
  const ns = 'http://www.w3.org/2000/svg';
  const svg = document.createElementNS(ns, 'svg');
  svg.setAttribute('viewBox', '0 0 ' + (size + 8) + ' ' + (size + 8));
  svg.setAttribute('shape-rendering', 'crispEdges');
  svg.setAttribute('aria-hidden', 'true');
  const bg = document.createElementNS(ns, 'rect');
  bg.setAttribute('width', String(size + 8));
  bg.setAttribute('height', String(size + 8));
  bg.setAttribute('fill', '#ffffff');
  let d = '';
  for (let y = 0; y < size; y++) {
    for (let x = 0; x < size; x++) if (bits[y * size + x] === '1') d += 'M' + (x + 4) + ' ' + (y + 4) + 'h1v1h-1z';
  }
  const path = document.createElementNS(ns, 'path');
  path.setAttribute('d', d);
  path.setAttribute('fill', '#000000');
  svg.append(bg, path);
  box.replaceChildren(svg);
});

// Sets enabled and port; when this turned the remote on, offers the firewall rule.
async function rmSetConfig(enabled, port) {
  const wasOn = !!(rm.data && rm.data.enabled);
  const oldPort = rm.data ? rm.data.port : null;
  let answer;
  try {
    answer = await call('remote_set_config', { config: { enabled, port } });
  } catch (e) {
    await rmLoad(false);
    return;
  }
  if (answer && typeof answer === 'object') {
    rm.data = answer;
    rm.devices = Array.isArray(answer.devices) ? answer.devices.length : rm.devices;
  }
  render();
  if (answer && oldPort !== null && answer.port !== oldPort) {
    const fw = await quiet(invoke('remote_firewall_status', { port: oldPort }));
    rm.oldPort = fw && fw.ruleExists ? oldPort : null;
    render();
  }
  if (enabled && !wasOn) {
    const fw = await quiet(invoke('remote_firewall_status'));
    rm.fw = fw && typeof fw === 'object' ? fw : null;
    render();
    if (rm.fw && rm.fw.checked && !rm.fw.ruleExists) {
      const yes = await modal({ text: t('v15.rm.fw.offer'), ok: t('v15.rm.fw.add'), cancel: t('v15.rm.fw.later') });
      if (yes) await rmFirewall(true);
    }
    setTimeout(() => rmLoad(false), 1500);
  }
}

async function rmFirewall(add, port) {
  const args = port !== undefined ? { add: false, port } : { add };
  try {
    const fw = await invoke('remote_firewall_change', args);
    if (port !== undefined) rm.oldPort = null;
    else rm.fw = fw && typeof fw === 'object' ? fw : rm.fw;
    toast(t(add ? 'v15.rm.fw.added' : 'v15.rm.fw.removed'));
  } catch (e) {
    const msg = errorOf(e).message;
    toast(msg === 'cancelled' ? t('v15.rm.fw.cancelled') : t('v15.rm.fw.error', { error: msg }), true);
    const fw = await quiet(invoke('remote_firewall_status'));
    rm.fw = fw && typeof fw === 'object' ? fw : null;
  }
  if (state.page === 'remote') render();
}

function rmDevice(id) {
  const list = rm.data && Array.isArray(rm.data.devices) ? rm.data.devices : [];
  return list.find((d) => d.id === id) || null;
}

const rmActions = {
  retry() { rm.error = ''; return rmLoad(true); },
  port() {
    const field = document.getElementById('rm-port');
    const text = field ? field.value.trim() : '';
    const n = /^\d+$/.test(text) ? parseInt(text, 10) : NaN;
    if (!(n >= 1024 && n <= 65535)) {
      toast(t('v15.rm.portInvalid'), true);
      if (field) field.focus();
      return undefined;
    }
    return rmSetConfig(!!(rm.data && rm.data.enabled), n);
  },
  async fwAdd() {
    const yes = await modal({ text: t('v15.rm.fw.consent'), ok: t('v15.rm.fw.add') });
    if (yes) await rmFirewall(true);
  },
  fwRemove() { return rmFirewall(false); },
  fwRemoveOld() { return rmFirewall(false, rm.oldPort); },
  async fwCheck() {
    const fw = await quiet(invoke('remote_firewall_status'));
    rm.fw = fw && typeof fw === 'object' ? fw : null;
    render();
  },
  async pair() {
    let answer;
    try {
      answer = await call('remote_pair_start');
    } catch (e) {
      return;
    }
    if (answer && typeof answer === 'object') {
      rm.data = answer;
      rm.devices = Array.isArray(answer.devices) ? answer.devices.length : rm.devices;
    }
    rmCountdown();
    render();
  },
  async pairCancel() {
    const answer = await quiet(invoke('remote_pair_cancel'));
    if (answer && typeof answer === 'object') rm.data = answer;
    rmCountdown();
    render();
  },
  async rename(btn) {
    const dev = rmDevice(btn.dataset.rmId);
    if (!dev) return;
    const v = await modal({ text: t('v15.rm.renamePrompt'), input: true, value: dev.name });
    const name = v === null || v === undefined ? '' : String(v).trim();
    if (!name) return;
    try {
      const answer = await call('remote_device_rename', { id: dev.id, name });
      if (answer && typeof answer === 'object') rm.data = answer;
    } catch (e) { /* the old state stays */ }
    render();
  },
  async revoke(btn) {
    const dev = rmDevice(btn.dataset.rmId);
    if (!dev) return;
    const yes = await modal({ text: t('v15.rm.revokeConfirm', { name: dev.name }), ok: t('v15.rm.revoke') });
    if (!yes) return;
    try {
      const answer = await call('remote_device_revoke', { id: dev.id }, t('v15.rm.revoked'));
      if (answer && typeof answer === 'object') rm.data = answer;
    } catch (e) { /* shown by call */ }
    render();
  },
  async revokeAll() {
    const count = rm.data && Array.isArray(rm.data.devices) ? rm.data.devices.length : 0;
    const yes = await modal({ text: t('v15.rm.revokeAllConfirm', { count }), ok: t('v15.rm.revokeAll') });
    if (!yes) return;
    try {
      const answer = await call('remote_revoke_all', {}, t('v15.rm.revokedAll'));
      if (answer && typeof answer === 'object') rm.data = answer;
    } catch (e) { /* shown by call */ }
    render();
  },
};

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'remote') return;
  const btn = ev.target.closest ? ev.target.closest('[data-rm-act]') : null;
  if (!btn || btn.disabled) return;
  const act = rmActions[btn.dataset.rmAct];
  if (act) await act(btn);
}));

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (state.page !== 'remote' || !el || el.id !== 'rm-enabled') return;
  rmSetConfig(el.checked, rm.data ? rm.data.port : 47823);
});

let rmChangedTimer = 0;
listen('remote-changed', () => {
  clearTimeout(rmChangedTimer);
  rmChangedTimer = setTimeout(() => {
    if (state.page === 'remote') rmLoad(false);
    else rm.data = null;
  }, 250);
});

window.addEventListener('hashchange', () => {
  if (location.hash === '#remote') rmLoad(true);
  else if (rm.tick) rmCountdown();
});
