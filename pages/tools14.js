// The window-tools page: one card per tool, each pushed onto TOOLS14_CARDS by the script that owns it.
// This script brings the page and the edge-snapping, title-bar button and window switcher cards.
'use strict';

// Functions () -> markup of one card, in page order.
const TOOLS14_CARDS = [];

// The stored modifier as the page offers it: anything but "ctrl" and "alt" shows as Shift.
function es14Modifier() {
  const m = state.settings && state.settings.edgeSnap ? state.settings.edgeSnap.modifier : '';
  return m === 'ctrl' || m === 'alt' ? m : 'shift';
}

TOOLS14_CARDS.push(function () {
  const es = (state.settings && state.settings.edgeSnap) || {};
  const mod = es14Modifier();
  const opts = ['shift', 'ctrl', 'alt'].map((k) => '<option value="' + k + '"' + (k === mod ? ' selected' : '') + '>' +
    esc(t('v14.es.' + k)) + '</option>').join('');
  return '<div class="card es14"><h2>' + esc(t('v14.es.title')) + '</h2>' +
    sw('edgeSnap.enabled', !!es.enabled, t('v14.es.enabled'), t('v14.es.hint')) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v14.es.modifier')) + '</b></div>' +
    '<select data-set-sel="edgeSnap.modifier" aria-label="' + esc(t('v14.es.modifier')) + '">' + opts + '</select></div></div>';
});

// ---- title-bar buttons ----
// The buttons a strip may carry, in the order the list offers the unused ones.
const TB14_ACTIONS = ['moveNextMonitor', 'movePrevMonitor', 'toggleTopmost', 'snapLeft', 'snapRight', 'maximizeSpan'];
const TB14_DEFAULT = ['moveNextMonitor', 'toggleTopmost', 'maximizeSpan'];
const TB14_GLYPHS = { moveNextMonitor: '→', movePrevMonitor: '←', toggleTopmost: '⊤', snapLeft: '◧', snapRight: '◨',
  maximizeSpan: '⇔' };

// The stored record with the defaults filled in and the stored lists cleaned as the program reads them.
function tb14Settings() {
  const s = state.settings;
  const tb = s.titleButtons = s.titleButtons && typeof s.titleButtons === 'object' ? s.titleButtons : {};
  if (!Array.isArray(tb.buttons)) tb.buttons = TB14_DEFAULT.slice();
  tb.buttons = tb.buttons.filter((b, i) => TB14_ACTIONS.includes(b) && tb.buttons.indexOf(b) === i);
  if (!Array.isArray(tb.exclude)) tb.exclude = [];
  if (tb.size !== 16 && tb.size !== 20 && tb.size !== 24) tb.size = 20;
  tb.enabled = !!tb.enabled;
  return tb;
}

// A program key as the program compares them: the file name, trimmed and lower-cased.
function tb14ProgramKey(text) {
  const clean = String(text).replace(/[\u0000-\u001f\u007f]/g, '').trim().slice(0, 260).toLowerCase();
  return clean.slice(Math.max(clean.lastIndexOf('\\'), clean.lastIndexOf('/')) + 1);
}

function tb14Exclude(text) {
  const keys = String(text).split(/[\r\n,]+/).map(tb14ProgramKey).filter((k) => k);
  return Array.from(new Set(keys)).sort().slice(0, 200);
}

function tb14Preview(tb) {
  const px = tb.size;
  const square = 'width:' + px + 'px;height:' + px + 'px;font-size:' + Math.round(px * 0.6) + 'px';
  const buttons = tb.buttons.map((b) => '<span class="tb14-btn" role="img" aria-label="' + esc(actLabel(b)) + '" data-css="' +
    esc(square) + '">' + esc(TB14_GLYPHS[b]) + '</span>').join('');
  return '<div class="setting"><div class="txt"><b>' + esc(t('v14.tb.preview')) + '</b></div>' +
    '<div class="tb14-preview" data-css="display:flex;align-items:center;gap:4px;padding:4px 8px;border-radius:6px;' +
    'background:var(--card2, rgba(127,127,127,.15))"><span class="tb14-caption" data-css="flex:1;opacity:.7">' +
    esc(t('v14.tb.previewTitle')) + '</span>' + (tb.enabled ? buttons : '') +
    '<span aria-hidden="true" data-css="opacity:.6;margin-left:8px">–  ☐  ✕</span></div></div>';
}

function tb14ButtonRows(tb) {
  const order = tb.buttons.concat(TB14_ACTIONS.filter((b) => !tb.buttons.includes(b)));
  return order.map((b) => {
    const at = tb.buttons.indexOf(b);
    const used = at >= 0;
    const move = (dir, key, off) => '<button type="button" class="btn sm" data-tb14-move="' + dir + '" data-tb14-id="' + esc(b) +
      '" aria-label="' + esc(t(key) + ': ' + actLabel(b)) + '"' + (off ? ' disabled' : '') + '>' + esc(t(key)) + '</button>';
    return '<div class="setting tb14-row" data-tb14-row="' + esc(b) + '"><label class="txt"><span><input type="checkbox" data-tb14-use="' +
      esc(b) + '"' + (used ? ' checked' : '') + '> ' + esc(actLabel(b)) + '</span></label>' +
      (used ? '<div class="row">' + move('up', 'v14.tb.up', at === 0) + move('down', 'v14.tb.down', at === tb.buttons.length - 1) +
        '</div>' : '') + '</div>';
  }).join('');
}

TOOLS14_CARDS.push(function () {
  if (!state.settings) return '';
  const tb = tb14Settings();
  const sizes = [16, 20, 24].map((n) => '<option value="' + n + '"' + (n === tb.size ? ' selected' : '') + '>' + n + ' px</option>').join('');
  return '<div class="card tb14"><h2>' + esc(t('v14.tb.title')) + '</h2><p class="sub">' + esc(t('v14.tb.intro')) + '</p>' +
    sw('titleButtons.enabled', tb.enabled, t('v14.tb.enable'), t('v14.tb.enableHint')) + tb14Preview(tb) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v14.tb.buttons')) + '</b><span>' + esc(t('v14.tb.buttonsHint')) +
    '</span></div></div>' + tb14ButtonRows(tb) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v14.tb.size')) + '</b><span>' + esc(t('v14.tb.sizeHint')) +
    '</span></div><select data-tb14-size aria-label="' + esc(t('v14.tb.size')) + '">' + sizes + '</select></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v14.tb.exclude')) + '</b><span>' + esc(t('v14.tb.excludeHint')) +
    '</span></div></div><textarea data-tb14-exclude rows="3" aria-label="' + esc(t('v14.tb.exclude')) + '" placeholder="' +
    esc(t('v14.tb.excludePlaceholder')) + '">' + esc(tb.exclude.join('\n')) + '</textarea>' +
    '<p class="sub">' + esc(t('v14.tb.privacy')) + '</p></div>';
});

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!el || !el.dataset || !state.settings || state.page !== 'tools') return;
  if (el.dataset.tb14Use !== undefined) {
    const tb = tb14Settings();
    const id = el.dataset.tb14Use;
    tb.buttons = tb.buttons.filter((b) => b !== id);
    if (el.checked) tb.buttons.push(id);
  } else if (el.dataset.tb14Size !== undefined) {
    tb14Settings().size = Number(el.value);
  } else if (el.dataset.tb14Exclude !== undefined) {
    tb14Settings().exclude = tb14Exclude(el.value);
  } else if (el.dataset.set === 'titleButtons.enabled') {
    render();
    return;
  } else {
    return;
  }
  saveSettingsSoon();
  render();
});

document.addEventListener('click', (ev) => {
  const b = ev.target && ev.target.closest && ev.target.closest('[data-tb14-move]');
  if (!b || b.disabled || !state.settings) return;
  const tb = tb14Settings();
  const at = tb.buttons.indexOf(b.dataset.tb14Id);
  const to = at + (b.dataset.tb14Move === 'up' ? -1 : 1);
  if (at < 0 || to < 0 || to >= tb.buttons.length) return;
  tb.buttons.splice(to, 0, tb.buttons.splice(at, 1)[0]);
  saveSettingsSoon();
  render();
});

// ---- window switcher ----
TOOLS14_CARDS.push(function () {
  const key = ((state.settings || {}).hotkeys || {}).monitorSwitcher || '';
  const how = ['v14.sw.howOpen', 'v14.sw.howPick', 'v14.sw.howCancel'].map((k) => '<li>' + esc(t(k)) + '</li>').join('');
  return '<div class="card sw14"><h2>' + esc(t('v14.sw.title')) + '</h2><p class="sub">' + esc(t('v14.sw.intro')) + '</p>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v14.act.monitorSwitcher')) + '</b><span data-sw14-key>' +
    esc(t('v14.sw.hotkeyHint', { key: key ? KeyFmt.text(key) : '—' })) + '</span></div><a href="#hotkeys" class="btn">' +
    esc(t('nav.hotkeys')) + '</a></div><ol class="sw14-how">' + how + '</ol><p class="sub">' + esc(t('v14.sw.altTab')) + '</p></div>';
});

PAGES.tools = function () {
  return head('v14.tools.title', t('v14.tools.subtitle')) + TOOLS14_CARDS.map((card) => card()).join('');
};
