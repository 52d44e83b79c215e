// The home page with one-click save and restore of the window layout, the three-step setup guide that
// opens on the first run, palette items for both and the "Setup guide" card of the settings page.
'use strict';

const AS_KEYS = ['moveNextMonitor', 'movePrevMonitor', 'maximize', 'snapLeft', 'snapRight', 'openPalette'];
const asState = { step: 0, savedName: '', savedCount: null, preset: 'recommended', bindHotkey: true, finishing: false };
let asCfgLoading = false;

function asM2() { return typeof m2 !== 'undefined' && m2 ? m2 : null; }

function asQuickName() {
  let v = null;
  try { v = localStorage.getItem('ts.quickProfile'); } catch (e) { v = null; }
  return v || t('mon2.home.quickName');
}

function asSetQuickName(name) {
  try { localStorage.setItem('ts.quickProfile', name); } catch (e) { /* storage off */ }
}

function asProfiles() { return (state.settings && Array.isArray(state.settings.windowProfiles)) ? state.settings.windowProfiles : []; }
function asProfile(name) { return asProfiles().find((p) => p.name === name); }
function asEntries(p) { return p && Array.isArray(p.entries) ? p.entries.length : 0; }

function asFreeKey() {
  const used = new Set();
  const s = state.settings || {};
  for (const v of Object.values(s.hotkeys || {})) if (typeof v === 'string' && v) used.add(v.toLowerCase());
  for (const p of asProfiles()) if (p.hotkey) used.add(String(p.hotkey).toLowerCase());
  for (let n = 1; n <= 9; n++) {
    const k = 'Ctrl+Alt+' + n;
    if (!used.has(k.toLowerCase())) return k;
  }
  return '';
}

// Rectangles of the monitors to draw: the setup page's configuration when loaded, else the live list.
function asMapMonitors() {
  const cfg = asM2() && Array.isArray(asM2().cfg) ? asM2().cfg : null;
  if (cfg) {
    return cfg.filter((c) => c.active).map((c) => ({
      key: c.key, index: c.index, name: c.name, primary: !!c.primary, x: c.x, y: c.y, w: c.width, h: c.height,
    }));
  }
  return state.monitors.map((m) => {
    const r = m.rect || m.bounds || m;
    return {
      key: m.stableId || m.id, index: m.index, name: monName(m), primary: !!m.primary,
      x: Number(r.x) || 0, y: Number(r.y) || 0, w: Number(r.w !== undefined ? r.w : r.width) || 0,
      h: Number(r.h !== undefined ? r.h : r.height) || 0,
    };
  });
}

function asFit(rects, w, h, pad) {
  if (typeof MonGeom !== 'undefined' && MonGeom && typeof MonGeom.fit === 'function') return MonGeom.fit(rects, w, h, pad);
  const minX = Math.min(...rects.map((r) => r.x));
  const minY = Math.min(...rects.map((r) => r.y));
  const maxX = Math.max(...rects.map((r) => r.x + r.w));
  const maxY = Math.max(...rects.map((r) => r.y + r.h));
  const k = Math.min((w - 2 * pad) / Math.max(1, maxX - minX), (h - 2 * pad) / Math.max(1, maxY - minY));
  return { k, minX, minY, ox: (w - (maxX - minX) * k) / 2, oy: (h - (maxY - minY) * k) / 2 };
}

function asMiniMap() {
  const mons = asMapMonitors().filter((m) => m.w > 0 && m.h > 0);
  if (!mons.length) return '';
  const W = 1000, H = 330;
  const f = asFit(mons, W, H, 26);
  const thumbs = (asM2() && asM2().thumbs) || {};
  return '<div class="as-map" aria-hidden="true">' + mons.map((m) => {
    const css = 'left:' + (((m.x - f.minX) * f.k + f.ox) / W * 100).toFixed(2) + '%;top:' +
      (((m.y - f.minY) * f.k + f.oy) / H * 100).toFixed(2) + '%;width:' + ((m.w * f.k) / W * 100).toFixed(2) +
      '%;height:' + ((m.h * f.k) / H * 100).toFixed(2) + '%';
    const thumb = thumbs[m.key] ? '<img src="' + esc(thumbs[m.key]) + '" alt="">' : '';
    return '<div class="as-mon' + (m.primary ? ' primary' : '') + '" data-css="' + esc(css) + '">' + thumb +
      '<b>' + esc(m.index) + '</b><span>' + esc(m.name) + '</span></div>';
  }).join('') + '</div>';
}

function asKeyText(id) {
  const hk = state.settings && state.settings.hotkeys && state.settings.hotkeys[id];
  return hk ? KeyFmt.text(hk) : '';
}

PAGES.home = function () {
  const M = asM2();
  if (M && !M.cfg && !M.loading && !asCfgLoading && typeof m2Load === 'function') {
    asCfgLoading = true;
    setTimeout(() => {
      Promise.resolve(m2Load(true)).catch(() => {}).finally(() => {
        asCfgLoading = false;
        if (currentPageId() === 'home') render();
      });
    }, 0);
  }
  const count = asM2() && Array.isArray(asM2().cfg) ? asM2().cfg.filter((c) => c.active).length : state.monitors.length;
  const quick = asProfile(asQuickName());
  const when = quick ? (quick.updatedAt || quick.createdAt) : null;
  const quickLine = quick ? t('mon2.home.quickLast', { date: fmtDate(when), count: asEntries(quick) }) : t('mon2.home.quickNever');
  const hero = '<div class="card as-hero"><h2>' + esc(t('mon2.home.quickTitle')) + '</h2><p class="sub">' + esc(quickLine) +
    '</p><div class="row"><button type="button" class="btn primary lg" data-as="quick-save" title="' +
    esc(t('mon2.home.saveNowHint')) + '"><span class="i i-plus" aria-hidden="true"></span>' + esc(t('mon2.home.saveNow')) +
    '</button><button type="button" class="btn lg" data-as="quick-restore" title="' + esc(t('mon2.home.restoreHint')) + '"' +
    (quick ? '' : ' disabled') + '><span class="i i-undo" aria-hidden="true"></span>' + esc(t('mon2.home.restore')) +
    '</button></div></div>';
  const monitors = '<div class="card as-monitors"><h2>' + esc(t('mon2.home.monitors')) + '</h2><p class="sub">' +
    esc(t('mon2.home.monitorsSub', { count })) + '</p>' + asMiniMap() + '<div class="row"><a class="btn" href="#monitors">' +
    esc(t('mon2.home.setup')) + '</a><button type="button" class="btn" data-as="identify"><span class="i i-target" aria-hidden="true"></span>' +
    esc(t('mon.identify')) + '</button></div></div>';
  const profs = asProfiles();
  const layouts = '<div class="card as-layouts"><h2>' + esc(t('mon2.home.layouts')) + '</h2><p class="sub">' +
    esc(t('mon2.home.layoutsSub')) + '</p>' + (profs.length
    ? '<div class="list">' + profs.slice(0, 5).map((p) => '<div class="item"><span class="i i-stack" aria-hidden="true"></span>' +
        '<div class="grow"><div class="t">' + esc(p.name) + '</div><div class="s">' + esc(t('prof.windows', { count: asEntries(p) })) +
        (p.hotkey ? ' · ' + esc(KeyFmt.text(p.hotkey)) : '') + '</div></div><button type="button" class="btn sm" data-as-restore="' +
        esc(p.name) + '">' + esc(t('wpp.restore')) + '</button></div>').join('') +
      '</div><div class="row"><a class="linkbtn" href="#wprofiles">' + esc(t('mon2.home.allLayouts')) + '</a></div>'
    : '<div class="empty">' + esc(t('mon2.home.noLayouts')) + '</div><div class="row"><button type="button" class="btn" data-as="quick-save">' +
      esc(t('mon2.home.saveFirst')) + '</button></div>') + '</div>';
  const keys = '<div class="card as-keys"><h2>' + esc(t('mon2.home.keys')) + '</h2><p class="sub">' + esc(t('mon2.home.keysSub')) +
    '</p><div class="tiles">' + AS_KEYS.map((id) => {
      const k = asKeyText(id);
      return '<button type="button" class="tile" data-run="' + esc(id) + '"><span>' + esc(actLabel(id)) + '</span>' +
        (k ? '<kbd>' + esc(k) + '</kbd>' : '<span class="s">' + esc(t('mon2.home.noKey')) + '</span>') + '</button>';
    }).join('') + '</div><div class="row"><a class="linkbtn" href="#hotkeys">' + esc(t('mon2.home.changeKeys')) + '</a></div></div>';
  const steps = [
    ['mon2.home.step1', count > 0],
    ['mon2.home.step2', profs.length > 0],
    ['mon2.home.step3', !state.settings || state.settings.onboardingDone !== false],
  ];
  const start = steps.every((s) => s[1]) ? '' : '<div class="card as-start"><h2>' + esc(t('mon2.home.startTitle')) +
    '</h2><ol class="as-steps">' + steps.map(([k, done]) => '<li' + (done ? ' class="done"' : '') + '>' + esc(t(k)) + '</li>').join('') +
    '</ol><div class="row"><button type="button" class="btn primary" data-as="guide">' + esc(t('mon2.home.openGuide')) +
    '</button></div></div>';
  return head('mon2.home.title', t('mon2.home.subtitle', { count }),
    '<button type="button" class="btn" data-action="palette"><span class="i i-search" aria-hidden="true"></span>' +
    esc(t('mon2.home.search')) + '</button>') + hero + '<div class="grid grid-2">' + monitors + layouts + '</div>' + keys + start;
};

async function asQuickSave() {
  let p;
  try {
    p = await call('capture_into_profile', { name: asQuickName(), mode: 'replace' });
  } catch (e) {
    return;
  }
  if (p && p.name) asSetQuickName(p.name);
  toast(t('mon2.home.saved', { count: asEntries(p) }));
  await reloadSettings();
}

async function asRestore(name) {
  if (!asProfile(name)) {
    toast(t('mon2.home.quickNever'), true);
    return;
  }
  if (typeof wpRestore === 'function') return wpRestore(name, { launchMissing: false });
  try {
    const r = await call('restore_window_profile', { name, options: { launchMissing: false } });
    toast(name + ': ' + t('wpp.result', r || {}));
  } catch (e) { /* shown */ }
}

document.addEventListener('click', clickGuard(async (ev) => {
  const b = ev.target.closest('button');
  if (!b || !b.closest('#main')) return;
  if (b.dataset.asRestore !== undefined) return asRestore(b.dataset.asRestore);
  switch (b.dataset.as) {
    case 'quick-save': return asQuickSave();
    case 'quick-restore': return asRestore(asQuickName());
    case 'identify': return call('identify_monitors', {}).catch(() => {});
    case 'guide': return asOnboard();
  }
}));

// ---- setup guide ----

function asGuideDialog() {
  let d = document.getElementById('onboard');
  if (!d) {
    d = document.createElement('dialog');
    d.id = 'onboard';
    d.className = 'modal as-onboard';
    d.setAttribute('aria-labelledby', 'onboard-title');
    document.body.appendChild(d);
    d.addEventListener('cancel', (ev) => {
      ev.preventDefault();
      asFinish(false);
    });
    d.addEventListener('click', clickGuard(async (ev) => {
      const b = ev.target.closest('button');
      if (!b) return;
      switch (b.dataset.ob) {
        case 'next': asState.step = Math.min(2, asState.step + 1); return asDraw(true);
        case 'back': asState.step = Math.max(0, asState.step - 1); return asDraw(true);
        case 'skip': return asFinish(false);
        case 'finish': return asFinish(true);
        case 'identify': return call('identify_monitors', {}).catch(() => {});
        case 'save': return asGuideSave();
      }
    }));
    d.addEventListener('change', (ev) => {
      const el = ev.target;
      if (el.name === 'ob-preset') {
        asState.preset = el.value;
        asDraw(false);
      } else if (el.dataset.ob === 'bind') asState.bindHotkey = el.checked;
    });
    d.addEventListener('input', (ev) => {
      if (ev.target.dataset.ob === 'name') asState.savedName = ev.target.value;
    });
  }
  return d;
}

function asGuideBody() {
  const st = asState.step;
  let body = '';
  if (st === 0) {
    const n = asMapMonitors().length;
    body = '<p>' + esc(t('mon2.ob.found', { count: n })) + '</p>' + asMiniMap() + '<p class="sub">' + esc(t('mon2.ob.foundHint')) +
      '</p><div class="row"><button type="button" class="btn" data-ob="identify">' + esc(t('mon2.ob.identify')) + '</button></div>' +
      '<p class="sub as-license">' + esc(t('ob.license')) + ' <button type="button" class="linkbtn" data-site="license">' +
      esc(t('ob.licenseLink')) + '</button></p>';
  } else if (st === 1) {
    body = '<p>' + esc(t('mon2.ob.saveIntro')) + '</p><div class="row"><input type="text" maxlength="64" data-ob="name" value="' +
      esc(asState.savedName) + '" aria-label="' + esc(t('common.name')) + '"><button type="button" class="btn primary" data-ob="save">' +
      esc(t('mon2.ob.saveBtn')) + '</button>' + (asState.savedCount !== null ? '<span class="pill ok">' +
      esc(t('mon2.ob.saved', { count: asState.savedCount })) + '</span>' : '') + '</div><p class="sub">' + esc(t('mon2.ob.saveHint')) + '</p>';
  } else {
    const presets = [['recommended', 'mon2.ob.pRecommended'], ['minimal', 'mon2.ob.pMinimal'], ['none', 'mon2.ob.pNone']];
    body = '<p>' + esc(t('mon2.ob.keysIntro')) + '</p><div class="as-presets">' + presets.map(([v, k]) =>
      '<label class="as-preset' + (asState.preset === v ? ' on' : '') + '"><input type="radio" name="ob-preset" value="' + v + '"' +
      (asState.preset === v ? ' checked' : '') + '><span><b>' + esc(t(k)) + '</b><span class="sub">' + esc(t(k + 'Hint')) +
      '</span></span></label>').join('') + '</div><div class="list">' + AS_KEYS.map((id) => '<div class="item"><div class="grow">' +
      esc(actLabel(id)) + '</div>' + (asKeyText(id) ? '<kbd>' + esc(asKeyText(id)) + '</kbd>' : '<span class="s">' +
      esc(t('mon2.home.noKey')) + '</span>') + '</div>').join('') + '</div>';
    const free = asFreeKey();
    if (asState.savedCount !== null && free) {
      body += '<label class="as-bind"><input type="checkbox" data-ob="bind"' + (asState.bindHotkey ? ' checked' : '') + '> ' +
        esc(t('mon2.ob.bind', { name: asState.savedName, key: KeyFmt.text(free) })) + '</label>';
    }
  }
  const dots = [0, 1, 2].map((i) => '<span class="as-dot' + (i === st ? ' cur' : i < st ? ' done' : '') + '">' + (i + 1) + '</span>').join('');
  return '<div class="as-head"><div class="as-dots">' + dots + '<span class="sub">' +
    esc(t('mon2.ob.progress', { step: st + 1, total: 3 })) + '</span></div><h2 id="onboard-title">' +
    esc(t('mon2.ob.t' + (st + 1))) + '</h2></div><div class="as-body">' + body + '</div><div class="row end as-foot">' +
    '<button type="button" class="btn ghost" data-ob="skip">' + esc(t('mon2.ob.skip')) + '</button>' +
    (st > 0 ? '<button type="button" class="btn" data-ob="back">' + esc(t('mon2.ob.back')) + '</button>' : '') +
    '<button type="button" class="btn primary" data-ob="' + (st < 2 ? 'next' : 'finish') + '">' +
    esc(t(st < 2 ? 'mon2.ob.next' : 'mon2.ob.finish')) + '</button></div>';
}

function asDraw(focusPrimary) {
  const d = document.getElementById('onboard');
  if (!d) return;
  d.innerHTML = asGuideBody();
  applyCss(d);
  if (focusPrimary) {
    const b = d.querySelector('.as-foot .primary');
    if (b) b.focus();
  }
}

function asOnboard() {
  const d = asGuideDialog();
  if (d.open) {
    const b = d.querySelector('.as-foot .primary');
    if (b) b.focus();
    return;
  }
  Object.assign(asState, { step: 0, savedName: t('mon2.ob.defaultName'), savedCount: null, preset: 'recommended',
    bindHotkey: true, finishing: false });
  asDraw(false);
  d.showModal();
  const M = asM2();
  if (M && !M.cfg && !M.loading && typeof m2Load === 'function') {
    Promise.resolve(m2Load(true)).catch(() => {}).then(() => {
      if (d.open && asState.step === 0) asDraw(false);
    });
  }
  const b = d.querySelector('.as-foot .primary');
  if (b) b.focus();
}

async function asGuideSave() {
  const name = asState.savedName.trim() || t('mon2.ob.defaultName');
  let p;
  try {
    p = await saveNamed('capture_into_profile', name, null, 'v16.wp.overwriteAsk');
  } catch (e) {
    return;
  }
  if (!p) return;
  asState.savedName = p.name || name;
  asState.savedCount = asEntries(p);
  asSetQuickName(asState.savedName);
  await reloadSettings();
  asDraw(false);
}

async function asFinish(apply) {
  if (asState.finishing) return;
  asState.finishing = true;
  try {
    const s = state.settings;
    if (s) {
      if (apply && asState.preset !== 'recommended') {
        const keep = asState.preset === 'minimal' ? ['moveNextMonitor', 'movePrevMonitor', 'maximize', 'openPalette'] : [];
        for (const id of Object.keys(s.hotkeys || {})) if (!keep.includes(id)) s.hotkeys[id] = '';
      }
      s.onboardingDone = true;
      await quiet(saveSettingsNow(apply ? t('mon2.ob.done') : undefined));
    }
    if (apply && asState.savedCount !== null && asState.bindHotkey) {
      const p = asProfile(asState.savedName);
      const free = asFreeKey();
      if (p && !p.hotkey && free) {
        const ok = await quiet(invoke('update_window_profile', { profile: Object.assign({}, p, { hotkey: free }) }));
        if (ok !== undefined) await reloadSettings();
      }
    }
  } finally {
    const d = document.getElementById('onboard');
    if (d && d.open) d.close();
    asState.finishing = false;
    render();
  }
}

// ---- palette items and the settings card ----

const asBasePalette = paletteSource;
paletteSource = function () {
  const front = [
    { label: t('mon2.home.saveNow'), kind: t('pal.action'), run: () => asQuickSave() },
    { label: t('mon2.home.restore'), kind: t('pal.action'), run: () => asRestore(asQuickName()) },
    { label: t('mon2.pal.guide'), kind: t('pal.action'), run: () => asOnboard() },
  ];
  const M = asM2();
  const pending = M && M.edits ? Object.keys(M.edits).length : 0;
  if (pending && typeof m2Apply === 'function') {
    front.push({ label: t('mon2.pal.applyPending', { count: pending }), kind: t('pal.action'), run: () => m2Apply(false) });
  }
  const behind = [];
  const mons = asM2() && Array.isArray(asM2().cfg) ? asM2().cfg.map((c) => ({ key: c.key, index: c.index, name: c.name,
    active: !!c.active, primary: !!c.primary }))
    : state.monitors.map((m) => ({ key: m.stableId || m.id, index: m.index, name: monName(m), active: true, primary: !!m.primary }));
  const activeCount = mons.filter((m) => m.active).length;
  for (const m of mons) {
    const vars = { n: m.index, name: m.name };
    if (!m.active) behind.push({ label: t('mon2.pal.turnOn', vars), kind: t('mon2.pal.monitor'), run: () => asMonEdit({ key: m.key, enabled: true }) });
    else if (activeCount > 1) behind.push({ label: t('mon2.pal.turnOff', vars), kind: t('mon2.pal.monitor'), run: () => asMonEdit({ key: m.key, enabled: false }) });
    if (m.active && !m.primary) behind.push({ label: t('mon2.pal.primary', vars), kind: t('mon2.pal.monitor'), run: () => asMonEdit({ key: m.key, primary: true }) });
    if (m.active) {
      behind.push({
        label: t('mon2.pal.split', vars), kind: t('mon2.pal.monitor'),
        run: () => {
          location.hash = 'monitors';
          setTimeout(() => { if (typeof m2OpenSplit === 'function') m2OpenSplit(m.key); }, 150);
        },
      });
    }
  }
  return front.concat(asBasePalette(), behind);
};

async function asMonEdit(edit) {
  try {
    const r = await call('apply_monitor_config', { edits: [edit] });
    if (r && r.changed === false) toast(t('mon2.nothing'));
  } catch (e) { /* shown */ }
  await loadMonitors();
  if (state.page === 'monitors' && typeof m2Load === 'function') await quiet(m2Load(false));
  else render();
}

const asBaseSettings = PAGES.settings;
PAGES.settings = function () {
  return asBaseSettings() + '<div class="card as-again"><h2>' + esc(t('mon2.ob.again')) + '</h2><p class="sub">' +
    esc(t('mon2.ob.againHint')) + '</p><div class="row"><button type="button" class="btn" data-as="guide">' +
    esc(t('mon2.home.openGuide')) + '</button></div></div>';
};

document.addEventListener('DOMContentLoaded', () => {
  let tries = 0;
  const check = () => {
    tries++;
    if (!state.settings && tries < 100) return setTimeout(check, 150);
    if (state.settings && state.settings.onboardingDone === false) asOnboard();
  };
  setTimeout(check, 150);
});
