// Release 1.3 of the shell: interface size and contrast, tray texts, palette items and shared small tools.
'use strict';

function v13Alias(alias, source) {
  for (const code of Object.keys(I18N)) {
    const d = I18N[code];
    if (d && Object.prototype.hasOwnProperty.call(d, source) && !Object.prototype.hasOwnProperty.call(d, alias)) {
      d[alias] = d[source];
    }
  }
}
v13Alias('act.showHotkeys', 'v13.act.showHotkeys');
v13Alias('nav.diag', 'v13.nav.diag');
v13Alias('nav.backup', 'v13.nav.backup');

if (!ACTION_GROUPS.app.includes('showHotkeys')) ACTION_GROUPS.app.push('showHotkeys');
if (!ALL_ACTIONS.includes('showHotkeys')) ALL_ACTIONS.push('showHotkeys');

function v13Scale() {
  const v = Number(getPath(state.settings || {}, 'ui.scale'));
  return [90, 100, 110, 125].includes(v) ? v : 100;
}

function v13Look() {
  const root = document.documentElement;
  const scale = v13Scale();
  if (scale === 100) root.removeAttribute('data-ui-scale');
  else root.setAttribute('data-ui-scale', String(scale));
  root.classList.toggle('no-forced-colors', getPath(state.settings || {}, 'ui.followSystemContrast') === false);
}

const v13BaseLook = applyLook;
applyLook = function () {
  v13BaseLook();
  v13Look();
};

const TRAY_KEYS = {
  open: 'tray.open', identify: 'tray.identify', monitors: 'tray.monitors', profiles: 'tray.profiles',
  layouts: 'tray.layouts', none: 'tray.none', fade: 'tray.fade', quit: 'tray.quit', undo: 'wpp.undo',
  scenes: 'v18.scene.tray', dimReset: 'v18.ddc.trayReset', icons: 'v112.tray.menu', iconsSave: 'v112.act.save',
  iconsRestore: 'v112.act.restore',
};
let v13TrayLang = null;

function syncTrayLabels() {
  if (!window.TessalyBridge || lang === v13TrayLang) return;
  v13TrayLang = lang;
  const labels = {};
  for (const k of Object.keys(TRAY_KEYS)) labels[k] = t(TRAY_KEYS[k]);
  invoke('set_tray_labels', { labels }).catch(() => { v13TrayLang = null; });
}
document.addEventListener('DOMContentLoaded', () => setTimeout(() => syncTrayLabels(), 1500));

const v13BaseSettings = PAGES.settings;
PAGES.settings = function () {
  const base = v13BaseSettings();
  const s = state.settings || {};
  const scale = v13Scale();
  const card = '<div class="card v13-a11y"><h2>' + esc(t('v13.set.title')) + '</h2>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v13.set.scale')) + '</b><span>' + esc(t('v13.set.scaleHint')) +
    '</span></div><select data-v13-scale aria-label="' + esc(t('v13.set.scale')) + '">' +
    [90, 100, 110, 125].map((v) => '<option value="' + v + '"' + (v === scale ? ' selected' : '') + '>' + v + '%</option>').join('') +
    '</select></div>' +
    sw('ui.followSystemContrast', getPath(s, 'ui.followSystemContrast') !== false, t('v13.set.contrast'), t('v13.set.contrastHint')) +
    sw('restoreLastLayoutOnStartup', !!s.restoreLastLayoutOnStartup, t('v13.set.lastLayout'), t('v13.set.lastLayoutHint')) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v13.bk.title')) + '</b><span>' + esc(t('v13.set.backupHint')) +
    '</span></div><a class="btn" href="#backup">' + esc(t('v13.set.openBackup')) + '</a></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v13.diag.title')) + '</b><span>' + esc(t('v13.set.diagHint')) +
    '</span></div><a class="btn" href="#diag">' + esc(t('v13.set.openDiag')) + '</a></div></div>';
  const m = /<div class="card[^"]*"><h2>/.exec(base);
  return m ? base.slice(0, m.index) + card + base.slice(m.index) : base + card;
};

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!el || !el.matches) return;
  if (el.matches('select[data-v13-scale]')) {
    if (!state.settings) return;
    const v = parseInt(el.value, 10);
    setPath(state.settings, 'ui.scale', isNaN(v) ? 100 : v);
    v13Look();
    saveSettingsSoon();
  } else if (el.matches('input[data-set="ui.followSystemContrast"]')) {
    // runs after the generic binding has stored the value
    setTimeout(() => applyLook(), 0);
  }
});

document.addEventListener('DOMContentLoaded', () => {
  listen('last-layout-restored', (e) => {
    const moved = (e.payload && Number(e.payload.moved)) || 0;
    toast(v13Count('v13.last.restored', moved));
  });
});

const v13BasePalette = paletteSource;
paletteSource = function () {
  const items = v13BasePalette();
  items.push({ label: t('v13.cs.title'), kind: t('pal.action'), run: () => { if (typeof csOpen === 'function') csOpen(); } });
  items.push({ label: t('v13.diag.copy'), kind: t('pal.action'), run: () => { if (typeof diagCopy === 'function') diagCopy(); } });
  items.push({ label: t('v13.bk.export'), kind: t('pal.action'), run: () => { if (typeof bkExport === 'function') bkExport(); } });
  return items;
};

function v13Count(key, n) {
  const en = I18N.en || {};
  const k = Object.prototype.hasOwnProperty.call(en, key + '.one') && pluralIsOne(n) ? key + '.one' : key;
  return t(k, { count: n }).split('{n}').join(fmtNum(n));
}

function v13Sheet(title, markup) {
  const dlg = $('#sheet');
  if (!dlg.open) return sheet(title, markup);
  $('#sheet-title').textContent = title;
  const body = $('#sheet-body');
  body.innerHTML = markup;
  applyCss(body);
}

function v13List(texts) {
  const list = (texts || []).map(String);
  if (lang === 'ko') return list.join(', ');
  try {
    return new Intl.ListFormat(lang, { style: 'long', type: 'conjunction' }).format(list);
  } catch (e) {
    return list.join(', ');
  }
}

function v13Keys(accel) {
  return '<span class="kc">' + KeyFmt.parts(accel).map((p) => '<kbd>' + esc(p) + '</kbd>').join('') + '</span>';
}
