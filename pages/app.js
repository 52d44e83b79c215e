// The main window's shell: state, command calls, toasts, dialogs, the settings save, generic bindings,
// the page registry with hash routing, the palette and the boot sequence. Later scripts extend it by
// registering pages in PAGES, wrapping the functions declared here and pushing hooks onto afterRender.
'use strict';

window.I18N = window.I18N || {};
const LANGS = ['en', 'ko', 'ja', 'zh-CN', 'zh-TW', 'es', 'fr', 'de', 'pt-BR', 'ru', 'it', 'vi'];
let lang = 'en';

const state = { monitors: [], settings: null, windows: [], sel: null, modes: {}, page: 'monitors', info: null };
const PAGES = {};
const afterRender = [];
const filterText = {};
const ACTION_GROUPS = {
  move: ['moveNextMonitor', 'movePrevMonitor', 'maximizeSpan', 'maximize', 'minimize', 'center', 'toggleTopmost',
    'gatherWindows', 'minimizeOthersOnMonitor', 'swapMonitorWindows'],
  snap: ['snapLeft', 'snapRight', 'snapTop', 'snapBottom', 'snapTopLeft', 'snapTopRight', 'snapBottomLeft',
    'snapBottomRight', 'snapLeftThird', 'snapCenterThird', 'snapRightThird', 'snapLeftTwoThirds',
    'snapRightTwoThirds', 'zoneNext', 'zonePrev'],
  monitor: ['identifyMonitors', 'toggleMonitorOff', 'toggleFocusFade', 'blackoutOthers', 'brightnessUp',
    'brightnessDown', 'nextWallpaper', 'cursorNextMonitor', 'cursorLock'],
  app: ['openApp', 'openPalette'],
};
const ALL_ACTIONS = [].concat(ACTION_GROUPS.move, ACTION_GROUPS.snap, ACTION_GROUPS.monitor, ACTION_GROUPS.app);

// ---- translations ----

function preferredLanguages() {
  const list = navigator.languages;
  if (list && list.length) return Array.from(list);
  return [navigator.language || 'en'];
}

function pickLang(pref) {
  if (pref !== 'auto' && LANGS.includes(pref)) return pref;
  for (const tag of preferredLanguages()) {
    if (typeof tag !== 'string' || !tag) continue;
    const low = tag.toLowerCase();
    const same = LANGS.find((c) => c.toLowerCase() === low);
    if (same) return same;
    if (/^zh-(tw|hk|mo|hant)/i.test(tag)) return 'zh-TW';
    if (/^zh/i.test(tag)) return 'zh-CN';
    if (/^pt/i.test(tag)) return 'pt-BR';
    const base = tag.split('-')[0];
    const byBase = LANGS.find((c) => c.split('-')[0] === base);
    if (byBase) return byBase;
  }
  return 'en';
}

function pluralIsOne(n, code) {
  try {
    return new Intl.PluralRules(code || lang).select(Number(n)) === 'one';
  } catch (e) {
    return Number(n) === 1;
  }
}

function dictText(key) {
  const own = Object.prototype.hasOwnProperty;
  const cur = I18N[lang] || {};
  if (own.call(cur, key) && typeof cur[key] === 'string') return cur[key];
  const en = I18N.en || {};
  if (own.call(en, key) && typeof en[key] === 'string') return en[key];
  return key;
}

function t(key, vars) {
  const en = I18N.en || {};
  if (vars && vars.count != null && Object.prototype.hasOwnProperty.call(en, key + '.one') &&
      pluralIsOne(vars.count)) {
    key += '.one';
  }
  let s = dictText(key);
  if (vars) {
    // A numeric count shows with the language's grouping; the plural pick above reads the number itself, as
    // the grouped text would misread ("1.000" is 1 to Number()).
    const show = (name) => (name === 'count' && typeof vars.count === 'number' ? fmtNum(vars.count) : String(vars[name]));
    for (const name of Object.keys(vars)) s = s.split('{' + name + '}').join(show(name));
  }
  return s;
}

function actLabel(id) { return t('act.' + id); }
function zoneName(z) {
  return Object.prototype.hasOwnProperty.call(I18N.en || {}, 'zone.' + z.id) ? t('zone.' + z.id) : z.name;
}

// ---- small helpers ----

function $(sel, root) { return (root || document).querySelector(sel); }

function esc(v) {
  if (v === null || v === undefined) return '';
  return String(v).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')
    .replace(/"/g, '&quot;').replace(/'/g, '&#39;');
}

function quiet(p) { return Promise.resolve(p).catch(() => undefined); }

function getPath(obj, path) {
  let o = obj;
  for (const part of String(path).split('.')) {
    if (o === null || o === undefined) return undefined;
    o = o[part];
  }
  return o;
}

function setPath(obj, path, value) {
  const parts = String(path).split('.');
  let o = obj;
  for (let i = 0; i < parts.length - 1; i++) {
    if (o[parts[i]] === null || typeof o[parts[i]] !== 'object') o[parts[i]] = {};
    o = o[parts[i]];
  }
  o[parts[parts.length - 1]] = value;
}

function applyCss(root) {
  const base = root || document;
  const list = Array.from(base.querySelectorAll('[data-css]'));
  if (base.hasAttribute && base.hasAttribute('data-css')) list.unshift(base);
  for (const el of list) {
    el.style.cssText = el.getAttribute('data-css');
    el.removeAttribute('data-css');
  }
}

function head(titleKey, subtitle, actions) {
  return '<div class="page-head"><div><h1>' + esc(t(titleKey)) + '</h1>' +
    (subtitle ? '<p>' + esc(subtitle) + '</p>' : '') + '</div>' +
    (actions ? '<div class="row">' + actions + '</div>' : '') + '</div>';
}

function sw(path, checked, label, hint) {
  return '<div class="setting"><div class="txt"><b>' + esc(label) + '</b>' +
    (hint ? '<span>' + esc(hint) + '</span>' : '') + '</div>' +
    '<label class="switch"><input type="checkbox" data-set="' + esc(path) + '"' + (checked ? ' checked' : '') +
    ' aria-label="' + esc(label) + '"><span class="track"></span></label></div>';
}

function normText(s) {
  return String(s || '').normalize('NFKD').replace(/[\u0300-\u036f]/g, '').toLowerCase();
}

function filterBox(id, label) {
  return '<div class="v16-filter" role="search"><span class="i i-search" aria-hidden="true"></span>' +
    '<input type="search" data-filter="' + esc(id) + '" value="' + esc(filterText[id] || '') +
    '" placeholder="' + esc(label) + '" aria-label="' + esc(label) + '"></div>';
}

function filterNone(id) {
  return '<div class="empty v16-filter-none" data-filter-none="' + esc(id) + '" hidden>' +
    esc(t('v16.filter.none')) + '</div>';
}

function applyFilter(id) {
  const q = normText(filterText[id] || '').trim();
  const words = q ? q.split(/\s+/) : [];
  let shown = 0;
  for (const item of document.querySelectorAll('[data-filter-item]')) {
    if (item.dataset.filterItem !== id) continue;
    const text = normText(item.dataset.filterText !== undefined ? item.dataset.filterText : item.textContent);
    const ok = words.every((w) => text.includes(w));
    item.hidden = !ok;
    if (ok) shown++;
  }
  for (const g of document.querySelectorAll('[data-filter-group]')) {
    if (g.dataset.filterGroup !== id) continue;
    const any = Array.from(g.querySelectorAll('[data-filter-item]')).some((i) => !i.hidden);
    g.hidden = q !== '' && !any;
  }
  for (const n of document.querySelectorAll('[data-filter-none]')) {
    if (n.dataset.filterNone === id) n.hidden = !(q !== '' && shown === 0);
  }
}

function fmtDate(v) {
  try {
    const d = new Date(v);
    if (v === null || v === undefined || v === '' || isNaN(d.getTime())) return v === undefined ? '' : String(v);
    return new Intl.DateTimeFormat(lang, { dateStyle: 'medium', timeStyle: 'short' }).format(d);
  } catch (e) {
    return String(v);
  }
}

function fmtNum(n) {
  try {
    return new Intl.NumberFormat(lang).format(n === undefined || n === null ? 0 : n);
  } catch (e) {
    return String(n || 0);
  }
}

async function pickFile(filters) {
  const b = window.TessalyBridge;
  if (!b) return null;
  const p = await b.openDialog({ multiple: false, directory: false, filters: filters || [] });
  return typeof p === 'string' && p ? p : null;
}

async function pickFolder() {
  const b = window.TessalyBridge;
  if (!b) return null;
  const p = await b.openDialog({ multiple: false, directory: true });
  return typeof p === 'string' && p ? p : null;
}

async function pickSave(defaultPath, filters) {
  const b = window.TessalyBridge;
  if (!b) return null;
  const p = await b.saveDialog({ defaultPath, filters: filters || [] });
  return typeof p === 'string' && p ? p : null;
}

function monTag(key) {
  const k = String(key || '');
  const uid = /uid\D*(\d+)/i.exec(k);
  if (uid) return 'UID ' + uid[1];
  const gdi = /^GDI:.*?(DISPLAY\d+)/i.exec(k);
  if (gdi) return gdi[1];
  return k;
}

function monKeyName(key, name) {
  const names = (state.settings && state.settings.monitorNames) || {};
  if (key && typeof names[key] === 'string' && names[key]) return names[key];
  const same = state.monitors.filter((m) => m.name === name).length;
  return same > 1 ? name + ' (' + monTag(key) + ')' : name;
}

function monFullName(key, name) {
  const names = (state.settings && state.settings.monitorNames) || {};
  if (key && typeof names[key] === 'string' && names[key]) return names[key] + ' — ' + name + ' (' + monTag(key) + ')';
  return monKeyName(key, name);
}

function monName(m) { return monKeyName(m.stableId, m.name); }
function monLabel(m) { return m.index + '. ' + monName(m); }
function monById(id) { return state.monitors.find((m) => m.id === id); }
function monKey(id) { const m = monById(id); return m && m.stableId ? m.stableId : id; }

function hzExact(m) {
  const r = Number(m.refreshHz) || 0;
  const x = Number(m.refreshExact);
  if (x > 0 && x - r > -0.05 && x - r < 1) return x;
  return r;
}
function fmtHz(hz) { return String(Math.round(Number(hz) * 100) / 100); }

// ---- command calls ----

const shownErrors = new WeakSet();

function invoke(command, args) {
  const b = window.TessalyBridge;
  if (!b) return Promise.reject(new Error(t('common.windowsOnly')));
  return b.invoke(command, args || {});
}

function errorOf(e) {
  if (e instanceof Error) return e;
  return new Error(typeof e === 'string' ? e : String(e));
}

async function call(command, args, okText) {
  try {
    const r = await invoke(command, args);
    if (okText) toast(okText);
    return r;
  } catch (e) {
    const err = errorOf(e);
    toast(err.message, true);
    shownErrors.add(err);
    throw err;
  }
}

window.addEventListener('unhandledrejection', (ev) => {
  ev.preventDefault();
  const r = ev.reason;
  if (r instanceof Error && shownErrors.has(r)) return;
  toast((r && r.message) || (r !== undefined && r !== null && String(r)) || 'Error', true);
});

const busyButtons = new Map();
function clickGuard(handler) {
  const running = new Set();
  return async function (ev) {
    const btn = ev.target && ev.target.closest ? ev.target.closest('button') : null;
    if (btn && running.has(btn)) {
      ev.preventDefault();
      return;
    }
    if (btn) {
      running.add(btn);
      busyButtons.set(btn, (busyButtons.get(btn) || 0) + 1);
      btn.setAttribute('aria-busy', 'true');
    }
    try {
      await handler.call(this, ev);
    } finally {
      if (btn) {
        running.delete(btn);
        const n = (busyButtons.get(btn) || 1) - 1;
        if (n > 0) busyButtons.set(btn, n);
        else {
          busyButtons.delete(btn);
          btn.removeAttribute('aria-busy');
        }
      }
    }
  };
}

// ---- toasts ----

function toast(message, error, action) {
  const host = $('#toasts');
  if (!host) return null;
  const text = String(message);
  const err = !!error;
  if (!action) {
    for (const el of host.children) {
      if (el._msg === text && el._err === err && !el._action && !el._gone) {
        el._restart();
        return el;
      }
    }
  }
  const el = document.createElement('div');
  el.className = 'toast' + (err ? ' err' : '') + (action ? ' has-action' : '');
  if (err) el.setAttribute('role', 'alert');
  const span = document.createElement('span');
  span.className = 'toast-msg';
  span.textContent = text;
  el.appendChild(span);
  el._msg = text;
  el._err = err;
  el._action = action || null;
  const life = action ? 9000 : err ? 7000 : 3500;
  let timer = 0;
  const remove = () => {
    clearTimeout(timer);
    el._gone = true;
    el.remove();
    if (action && toast.undo === action) toast.undo = null;
  };
  const expire = () => {
    if (el.matches(':hover') || el.contains(document.activeElement)) {
      timer = setTimeout(expire, life);
      return;
    }
    remove();
  };
  el._restart = () => {
    clearTimeout(timer);
    timer = setTimeout(expire, life);
  };
  el._remove = remove;
  if (action) {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = 'btn sm toast-act';
    b.textContent = action.label;
    b.addEventListener('click', () => {
      b.disabled = true;
      remove();
      action.run();
    });
    el.appendChild(b);
    toast.undo = action;
  }
  host.appendChild(el);
  el._restart();
  return el;
}
toast.undo = null;

function deletedToast(message, undo) {
  return toast(message, false, { label: t('v16.undo'), run: undo });
}

// ---- modal and sheet ----

let modalResolve = null;

function finishModal(value) {
  const r = modalResolve;
  modalResolve = null;
  if (r) r(value);
}

function modal(opts) {
  const o = opts || {};
  const dlg = $('#modal');
  if (dlg.open) {
    finishModal(null);
    dlg.close();
  }
  const input = !!o.input;
  $('#modal-text').textContent = o.text || '';
  const field = $('#modal-input');
  field.hidden = !input;
  field.value = input ? (o.value || '') : '';
  const ok = $('#modal-ok');
  ok.textContent = o.ok || t(input ? 'common.save' : 'common.delete');
  ok.classList.toggle('primary', input || !!o.ok);
  $('#modal-cancel').textContent = o.cancel || t('common.cancel');
  return new Promise((resolve) => {
    modalResolve = resolve;
    dlg.showModal();
    if (input) field.focus();
    else $('#modal-cancel').focus();
  });
}

function initModal() {
  const dlg = $('#modal');
  $('#modal-ok').addEventListener('click', (ev) => {
    ev.preventDefault();
    const input = !$('#modal-input').hidden;
    finishModal(input ? $('#modal-input').value : true);
    dlg.close();
  });
  $('#modal-cancel').addEventListener('click', () => {
    finishModal(null);
    dlg.close();
  });
  dlg.addEventListener('close', () => {
    if (dlg.open) return;  // a newer modal is already showing
    finishModal(null);
  });
  $('#sheet-close').addEventListener('click', () => $('#sheet').close());
}

async function askName(defaultName) {
  const v = await modal({ text: t('common.namePrompt'), input: true, value: defaultName || '' });
  if (v === null || v === undefined) return null;
  const name = String(v).trim();
  if (name.length < 1 || name.length > 64) {
    toast(t('common.namePrompt'), true);
    return null;
  }
  return name;
}

function askDelete(name) { return modal({ text: t('common.confirmDelete', { name }) }); }

async function saveNamed(command, name, okText, askKey) {
  try {
    const r = await invoke(command, { name, mode: 'create' });
    if (okText) toast(okText);
    return r;
  } catch (e) {
    const err = errorOf(e);
    if (err.message.includes('already exists')) {
      const yes = await modal({ text: t(askKey, { name }), ok: t('v16.overwrite') });
      if (!yes) return null;
      return call(command, { name, mode: 'replace' }, okText);
    }
    toast(err.message, true);
    shownErrors.add(err);
    throw err;
  }
}

function sheet(title, markup) {
  $('#sheet-title').textContent = title;
  const body = $('#sheet-body');
  body.innerHTML = markup;
  applyCss(body);
  const close = $('#sheet-close');
  close.setAttribute('aria-label', t('common.close'));
  close.title = t('common.close');
  $('#sheet').showModal();
}

// ---- the settings object and its save ----

let saveTimer = 0;
let savePending = false;
// The program runs commands side by side, so a save of the whole document and a command that changes
// settings itself could land in either order, and a save composed before the command would undo it.
// Both go through this queue: one at a time, in the order the page sent them.
let settingsQueue = Promise.resolve();

function queueSettings(job) {
  const done = settingsQueue.then(job);
  settingsQueue = done.catch(() => {});
  return done;
}

async function saveQueued() {
  // A newer edit has its own save coming, which carries this one too.
  if (saveTimer) return;
  savePending = false;
  try {
    const stored = await invoke('save_settings', { settings: state.settings });
    // An edit made while this save was on its way is newer than the answer.
    if (stored && typeof stored === 'object' && !savePending) state.settings = stored;
  } catch (e) {
    toast(errorOf(e).message, true);
    await reloadSettings();
  }
}

function saveSettingsSoon() {
  if (!state.settings) return;
  savePending = true;
  clearTimeout(saveTimer);
  saveTimer = setTimeout(() => {
    saveTimer = 0;
    queueSettings(saveQueued);
  }, 350);
}

// Runs `run` (a command that changes settings in the program) after the page's saves: a save still
// waiting for its delay is sent first, and a save asked for meanwhile carries what `run` brought back.
function settingsWrite(run) {
  if (saveTimer) {
    clearTimeout(saveTimer);
    saveTimer = 0;
    queueSettings(saveQueued);
  }
  return queueSettings(run);
}

function saveSettingsNow(okText) {
  clearTimeout(saveTimer);
  saveTimer = 0;
  return queueSettings(async () => {
    savePending = false;
    try {
      const stored = await call('save_settings', { settings: state.settings }, okText);
      if (stored && typeof stored === 'object') state.settings = stored;
      return stored;
    } catch (e) {
      await reloadSettings();
      throw e;
    }
  });
}

async function reloadSettings() {
  const s = await quiet(invoke('get_settings'));
  if (s && typeof s === 'object') state.settings = s;
  render();
}

function isRecording() { return typeof recording !== 'undefined' && !!recording; }

async function syncSettings() {
  if (savePending || isRecording()) return;
  if (typeof wpState !== 'undefined' && wpState && wpState.timer) return;
  const s = await quiet(invoke('get_settings'));
  if (!s || typeof s !== 'object' || savePending) return;
  state.settings = s;
  const a = document.activeElement;
  if (a && (a.tagName === 'INPUT' || a.tagName === 'SELECT')) return;
  render();
}

async function refreshAll() {
  state.modes = {};
  await loadMonitors();
  await reloadSettings();
}

// ---- data loaders ----

async function loadMonitors() {
  const list = await quiet(invoke('get_monitors'));
  if (Array.isArray(list)) state.monitors = list;
  reselectMonitor();
  await loadModes(state.sel);
}

function reselectMonitor() {
  if (!state.monitors.some((m) => m.id === state.sel)) {
    const p = state.monitors.find((m) => m.primary) || state.monitors[0];
    state.sel = p ? p.id : null;
  }
}

async function loadModes(id) {
  if (!id || state.modes[id]) return;
  const modes = await quiet(invoke('get_display_modes', { id }));
  state.modes[id] = Array.isArray(modes) ? modes : [];
}

async function loadWindows() {
  const list = await quiet(invoke('list_windows'));
  state.windows = Array.isArray(list) ? list : [];
}

// ---- look ----

function applyLook() {
  const s = state.settings || {};
  lang = pickLang(typeof s.language === 'string' ? s.language : 'auto');
  const root = document.documentElement;
  root.lang = lang;
  const theme = typeof s.theme === 'string' ? s.theme : 'system';
  if (theme === 'system') root.removeAttribute('data-theme');
  else root.setAttribute('data-theme', theme);
  for (const el of document.querySelectorAll('[data-i18n]')) el.textContent = t(el.dataset.i18n);
  const input = $('#palette-input');
  if (input) {
    input.placeholder = t('pal.placeholder');
    input.setAttribute('aria-label', t('pal.placeholder'));
  }
  const pal = $('#palette .palette');
  if (pal) pal.setAttribute('aria-label', t('nav.search'));
  const list = $('#palette-list');
  if (list) list.setAttribute('aria-label', t('nav.search'));
  const close = $('#sheet-close');
  if (close) {
    close.setAttribute('aria-label', t('common.close'));
    close.title = t('common.close');
  }
  if (typeof syncTrayLabels === 'function') syncTrayLabels();
}

// ---- rendering and routing ----

function focusKey(main) {
  const a = document.activeElement;
  if (!a || a === main || !main.contains(a)) return null;
  let key = null;
  if (a.id) key = '#' + CSS.escape(a.id);
  else {
    const attrs = Array.from(a.attributes).filter((x) => x.name.startsWith('data-') && x.name !== 'data-css');
    if (!attrs.length) return null;
    for (const x of attrs) {
      if (/del|clear|revoke|remove/i.test(x.name + '=' + x.value)) return null;
    }
    key = a.tagName.toLowerCase() + attrs.map((x) => '[' + x.name + '="' + CSS.escape(x.value) + '"]').join('');
  }
  const range = typeof a.selectionStart === 'number' ? [a.selectionStart, a.selectionEnd] : null;
  const data = Array.from(a.attributes).filter((x) => x.name.startsWith('data-')).map((x) => x.value);
  return { key, range, data };
}

function restoreFocus(main, kept) {
  if (!kept) return;
  const now = document.activeElement;
  if (now && now !== document.body && now !== main) return;
  let el = null;
  try { el = main.querySelector(kept.key); } catch (e) { el = null; }
  if (!el) return;
  if (el.disabled) {
    const box = el.closest('.item, .row, .setting') || main;
    const cands = Array.from(box.querySelectorAll('button, input, select')).filter((c) => !c.disabled);
    el = cands.find((c) => c.tagName === 'BUTTON' &&
      Array.from(c.attributes).some((x) => x.name.startsWith('data-') && kept.data.includes(x.value))) || cands[0];
    if (!el) return;
  }
  el.focus({ preventScroll: true });
  if (kept.range) {
    try { el.setSelectionRange(kept.range[0], kept.range[1]); } catch (e) { /* not a text field */ }
  }
}

// A redraw that lands while someone types (an answer or an event arriving meanwhile) keeps the field they
// are in: the same element, with what was typed, its caret and its selection, so long as the page has
// nothing new to show in it. A new field in its place would put the caret before the old value, and the
// browser sends a change with the half-typed value for a focused field it removes.
let typedField = null;  // typed in since its last change
window.addEventListener('input', (ev) => { typedField = ev.target; }, true);
window.addEventListener('change', (ev) => { if (ev.target === typedField) typedField = null; }, true);
window.addEventListener('keydown', (ev) => { if (ev.key === 'Enter' && ev.target === typedField) typedField = null; }, true);

const TYPED_INPUTS = ['text', 'search', 'number', 'email', 'url', 'tel', 'password'];

function typedIn(main) {
  const a = document.activeElement;
  if (!a || a === main || !main.contains(a)) return null;
  return a.tagName === 'TEXTAREA' || (a.tagName === 'INPUT' && TYPED_INPUTS.includes(a.type)) ? a : null;
}

// Puts `markup` in `main` with `field` in place of its one counterpart (found by `key`) and gives true, or
// gives false and changes nothing: no counterpart, or one that differs in kind or shows a new value. The
// field is moved atomically (it keeps its focus: no blur, no change) and takes the counterpart's attributes.
function redrawAround(main, markup, field, key) {
  if (!field || !key || typeof main.moveBefore !== 'function') return false;
  const fresh = document.createElement('template');
  fresh.innerHTML = markup;
  let found;
  try { found = fresh.content.querySelectorAll(key); } catch (e) { return false; }
  if (found.length !== 1) return false;
  const next = found[0];
  if (next.tagName !== field.tagName || next.type !== field.type || next.disabled || next.readOnly) return false;
  const same = field.value === next.defaultValue;
  const unchanged = field === typedField && field.defaultValue === next.defaultValue;
  if (!same && !unchanged) return false;
  const old = Array.from(main.childNodes);
  const added = Array.from(fresh.content.childNodes);
  main.append(fresh.content);
  try {
    next.parentNode.moveBefore(field, next);
  } catch (e) {
    for (const n of added) n.remove();
    return false;
  }
  next.remove();
  for (const n of old) n.remove();
  for (const a of Array.from(field.attributes)) if (!next.hasAttribute(a.name)) field.removeAttribute(a.name);
  for (const a of Array.from(next.attributes)) if (field.getAttribute(a.name) !== a.value) field.setAttribute(a.name, a.value);
  if (field.tagName === 'TEXTAREA' && field.defaultValue !== next.defaultValue) field.defaultValue = next.defaultValue;
  return true;
}

function currentPageId() {
  if (PAGES[state.page]) return state.page;
  return PAGES.home ? 'home' : 'monitors';
}

function render() {
  const id = currentPageId();
  for (const a of document.querySelectorAll('#nav a[data-page]')) {
    const on = a.dataset.page === id;
    a.classList.toggle('active', on);
    if (on) a.setAttribute('aria-current', 'page');
    else a.removeAttribute('aria-current');
  }
  const main = $('#main');
  if (!main) return;
  const scroll = main.scrollTop;
  const kept = focusKey(main);
  let markup = '';
  try {
    markup = PAGES[id] ? PAGES[id]() : '';
  } catch (e) {
    console.error(e);
  }
  if (!redrawAround(main, markup, typedIn(main), kept && kept.key)) main.innerHTML = markup;
  applyCss(main);
  main.scrollTop = scroll;
  restoreFocus(main, kept);
  const h1 = main.querySelector('h1');
  const title = h1 ? h1.textContent.trim() : '';
  document.title = title ? title + ' — Tessaly' : 'Tessaly';
  for (const hook of afterRender) {
    try {
      hook(main, id);
    } catch (e) {
      console.error(e);
    }
  }
}

async function onRoute() {
  if (isRecording() && typeof stopRecord === 'function') stopRecord();
  const frag = location.hash.replace(/^#/, '');
  state.page = frag || (PAGES.home ? 'home' : 'monitors');
  try {
    if (state.page === 'windows') await loadWindows();
    else if (state.page === 'wprofiles') {
      if (typeof wpLoadTopology === 'function') await wpLoadTopology();
      if (typeof wpState !== 'undefined' && wpState && wpState.showPreview && typeof wpLoadPreview === 'function') {
        await wpLoadPreview();
      }
    } else if (state.page === 'ai' && typeof aiLoad === 'function') await aiLoad();
  } catch (e) {
    console.error(e);
  }
  render();
  const main = $('#main');
  if (main) main.focus({ preventScroll: true });
}

// ---- pages registered by the shell ----

function emptyCard(text) { return '<div class="card"><div class="empty">' + esc(text) + '</div></div>'; }

function liveOnly() { return !window.TessalyBridge; }

PAGES.monitors = function () {
  const n = state.monitors.length;
  let body;
  if (liveOnly()) body = emptyCard(t('common.windowsOnly'));
  else if (!n) body = emptyCard(t('v16.loadFailed'));
  else {
    body = '<div class="card"><div class="list">' + state.monitors.map((m) =>
      '<div class="item"><span class="i i-monitor" aria-hidden="true"></span><div class="grow"><div class="t">' +
      esc(monLabel(m)) + (m.primary ? ' <span class="pill">' + esc(t('mon.primary')) + '</span>' : '') +
      '</div><div class="s">' + esc((m.width || (m.rect && m.rect.w) || '') +
        (m.height ? ' × ' + m.height : '')) + '</div></div></div>').join('') + '</div></div>';
  }
  return head('mon.title', t('mon.subtitle', { count: n }),
    '<button type="button" class="btn" data-action="identify"><span class="i i-target" aria-hidden="true"></span>' +
    esc(t('mon.identify')) + '</button>') + body;
};

function basicPage(titleKey, subtitleKey) {
  return function () {
    return head(titleKey, t(subtitleKey)) + emptyCard(liveOnly() ? t('common.windowsOnly') : t('v16.loadFailed'));
  };
}

// ---- windows page ----
// Window actions as tiles, the zone layout of every monitor as cards with miniatures, "Arrange windows now"
// and the snap gap.

const WIN_ACTIONS = ['moveNextMonitor', 'movePrevMonitor', 'maximizeSpan', 'maximize', 'minimize', 'center',
  'toggleTopmost', 'gatherWindows', 'minimizeOthersOnMonitor', 'swapMonitorWindows', 'snapLeft', 'snapRight', 'snapTop',
  'snapBottom', 'snapTopLeft', 'snapTopRight', 'snapBottomLeft', 'snapBottomRight', 'snapLeftThird', 'snapCenterThird',
  'snapRightThird', 'snapLeftTwoThirds', 'snapRightTwoThirds', 'zoneNext', 'zonePrev'];

function winLayouts() {
  const l = state.settings && state.settings.zoneLayouts;
  return Array.isArray(l) ? l : [];
}

// The layout a monitor shows as chosen: its own entry, or the first layout.
function winLayoutOf(m) {
  const zones = (state.settings && state.settings.monitorZones) || {};
  const own = zones[m.stableId];
  if (own && winLayouts().some((l) => l.id === own)) return own;
  return winLayouts().length ? winLayouts()[0].id : '';
}

function winMini(layout) {
  const pct = (v) => Math.max(0, Math.min(100, (Number(v) || 0) * 100)).toFixed(2);
  return '<div class="zl-mini" aria-hidden="true">' + (Array.isArray(layout.zones) ? layout.zones : []).map((z) =>
    '<div class="zl-z" data-css="' + esc('left:' + pct(z.x) + '%;top:' + pct(z.y) + '%;width:calc(' + pct(z.w) +
      '% - 3px);height:calc(' + pct(z.h) + '% - 3px)') + '"></div>').join('') + '</div>';
}

function winMonitorZones(m) {
  const chosen = winLayoutOf(m);
  return '<div class="zl-monitor"><div class="row between"><h3>' + esc(monLabel(m)) + '</h3>' +
    '<button type="button" class="btn sm" data-zone-arrange="' + esc(m.id) + '">' + esc(t('win.arrange')) + '</button></div>' +
    '<div class="zl-cards" role="radiogroup" aria-label="' + esc(t('win.zones') + ' · ' + monLabel(m)) + '">' +
    winLayouts().map((l) => '<button type="button" class="zl-card' + (l.id === chosen ? ' sel' : '') + '" role="radio"' +
      ' aria-checked="' + (l.id === chosen) + '" data-zone-mon="' + esc(m.stableId) + '" data-zone-id="' + esc(l.id) + '">' +
      winMini(l) + '<span>' + esc(zoneName(l)) + '</span></button>').join('') + '</div></div>';
}

PAGES.windows = function () {
  if (liveOnly()) return basicPage('win.title', 'win.subtitle')();
  const gap = state.settings && state.settings.snap ? Number(state.settings.snap.gap) || 0 : 0;
  const actions = '<div class="card"><h2>' + esc(t('win.actions')) + '</h2><div class="tiles">' + WIN_ACTIONS.map((id) =>
    '<button type="button" class="tile" data-run="' + esc(id) + '"><span>' + esc(actLabel(id)) + '</span></button>').join('') +
    '</div></div>';
  const zones = '<div class="card"><h2>' + esc(t('win.zones')) + '</h2>' +
    (state.monitors.length ? state.monitors.map(winMonitorZones).join('') : '<div class="empty">' + esc(t('v16.loadFailed')) + '</div>') +
    '<div class="field"><label><span>' + esc(t('win.gap')) + '</span><span class="badge">' + esc(gap) + 'px</span></label>' +
    '<input type="range" min="0" max="40" step="1" value="' + esc(gap) + '" data-set-num="snap.gap" aria-label="' +
    esc(t('win.gap')) + '"></div></div>';
  return head('win.title', t('win.subtitle')) + actions + zones;
};

async function winZoneClick(el) {
  if (!state.settings) return;
  if (el.dataset.zoneId !== undefined) {
    if (!state.settings.monitorZones || typeof state.settings.monitorZones !== 'object') state.settings.monitorZones = {};
    state.settings.monitorZones[el.dataset.zoneMon] = el.dataset.zoneId;
    render();
    saveSettingsSoon();
    return;
  }
  const m = monById(el.dataset.zoneArrange);
  if (!m) return;
  const layoutId = winLayoutOf(m);
  if (!layoutId) return;
  try {
    await call('apply_zone_layout', { monitorId: m.id, layoutId }, t('common.done'));
  } catch (e) {
    return;
  }
  // The program records the layout it applied for the monitor.
  if (!state.settings.monitorZones || typeof state.settings.monitorZones !== 'object') state.settings.monitorZones = {};
  state.settings.monitorZones[m.stableId] = layoutId;
  render();
}

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('[data-zone-id], [data-zone-arrange]');
  if (el && el.closest('#main')) await winZoneClick(el);
}));
PAGES.profiles = basicPage('prof.title', 'prof.subtitle');
PAGES.wprofiles = basicPage('wpp.title', 'wpp.subtitle');
PAGES.hotkeys = basicPage('hk.title', 'hk.subtitle');
PAGES.rules = basicPage('rules.title', 'rules.subtitle');
// ---- mouse page ----

PAGES.mouse = function () {
  if (liveOnly()) return basicPage('mouse.title', 'mouse.subtitle')();
  const c = (state.settings && state.settings.cursor) || {};
  return head('mouse.title', t('mouse.subtitle')) + '<div class="card">' +
    sw('cursor.wrap', !!c.wrap, t('mouse.wrap'), t('mouse.wrapHint')) +
    sw('cursor.stickyEdgeFix', !!c.stickyEdgeFix, t('mouse.sticky'), t('mouse.stickyHint')) +
    sw('cursor.lockHotkeyEnabled', c.lockHotkeyEnabled !== false, t('mouse.lock'), t('mouse.lockHint')) +
    '</div><div class="card"><h2>' + esc(t('mouse.actions')) + '</h2><div class="tiles">' +
    ['cursorNextMonitor', 'cursorLock'].map((id) => '<button type="button" class="tile" data-run="' + esc(id) + '"><span>' +
      esc(actLabel(id)) + '</span></button>').join('') + '</div></div>';
};

// ---- wallpaper page ----
// The picture of each monitor (or of all of them), the mode and fit, and the slideshow. Mode and slideshow
// go through the settings save; the fit and the pictures through their own commands.

const WP_MODES = [['perMonitor', 'wp.mode.perMonitor'], ['span', 'wp.mode.span'], ['same', 'wp.mode.same']];
const WP_FITS = ['fill', 'fit', 'stretch', 'center', 'tile', 'span'];

function wpSettings() {
  const w = (state.settings && state.settings.wallpaper) || {};
  return { mode: w.mode || 'perMonitor', fit: w.fit || 'fill', paths: w.paths || {}, slideshow: w.slideshow || {} };
}

// The path every connected monitor holds alike, else none.
function wpCommonPath(paths) {
  const list = state.monitors.map((m) => paths[m.stableId] || '');
  return list.length && list[0] && list.every((p) => p === list[0]) ? list[0] : '';
}

function wpRow(id, label, path) {
  return '<div class="item" data-wp-row="' + esc(id) + '"><span class="i i-image" aria-hidden="true"></span><div class="grow"><div class="t">' +
    esc(label) + '</div><div class="s wp-path">' + esc(path || t('wp.noImage')) + '</div></div>' +
    '<button type="button" class="btn" data-wp="' + esc(id) + '">' + esc(t('wp.choose')) + '</button></div>';
}

PAGES.wallpaper = function () {
  const next = '<button type="button" class="btn" data-run="nextWallpaper"><span class="i i-image" aria-hidden="true"></span>' +
    esc(t('act.nextWallpaper')) + '</button>';
  const top = head('wp.title', t('wp.subtitle'), next);
  if (liveOnly()) return top + emptyCard(t('common.windowsOnly'));
  const w = wpSettings();
  const mode = '<div class="setting"><div class="txt"><b>' + esc(t('wp.mode')) + '</b></div><select data-set-sel="wallpaper.mode" aria-label="' +
    esc(t('wp.mode')) + '">' + WP_MODES.map(([v, k]) => '<option value="' + v + '"' + (w.mode === v ? ' selected' : '') + '>' +
    esc(t(k)) + '</option>').join('') + '</select></div>';
  const fit = '<div class="setting"><div class="txt"><b>' + esc(t('wp.fit')) + '</b></div><select id="wpfit" aria-label="' + esc(t('wp.fit')) + '">' +
    WP_FITS.map((v) => '<option value="' + v + '"' + (w.fit === v ? ' selected' : '') + '>' + esc(t('wp.fit.' + v)) + '</option>').join('') +
    '</select></div>';
  const rows = w.mode === 'perMonitor'
    ? state.monitors.map((m) => wpRow(m.id, monLabel(m), w.paths[m.stableId])).join('')
    : wpRow('*', t('wp.all'), wpCommonPath(w.paths));
  const ss = w.slideshow;
  const interval = Number.isFinite(ss.intervalMin) && ss.intervalMin > 0 ? ss.intervalMin : 30;
  const slideshow = '<div class="card wp-slideshow"><h2>' + esc(t('wp.slideshow')) + '</h2>' +
    sw('wallpaper.slideshow.enabled', !!ss.enabled, t('wp.slideshow')) +
    '<div class="setting"><div class="txt"><b>' + esc(t('wp.folder')) + '</b><span class="wp-folder">' + esc(ss.folder || '') + '</span></div>' +
    '<button type="button" class="btn" data-action="wp-folder">' + esc(t('common.browse')) + '</button></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('wp.interval')) + '</b></div><input type="number" min="1" max="1440" step="1" value="' +
    esc(interval) + '" data-set-int="wallpaper.slideshow.intervalMin" aria-label="' + esc(t('wp.interval')) + '"></div>' +
    sw('wallpaper.slideshow.shuffle', ss.shuffle !== false, t('wp.shuffle')) + '</div>';
  return top + '<div class="card wp-main">' + mode + fit + '</div><div class="card wp-targets"><div class="list">' + rows + '</div></div>' + slideshow;
};

async function wpChoose(id) {
  const path = await pickFile([{ name: t('wp.images'), extensions: ['jpg', 'jpeg', 'png', 'bmp', 'webp'] }]);
  if (!path) return;
  await call('set_wallpaper', { id, path }).catch(() => {});
  await syncSettings();
}

async function wpFolder() {
  const folder = await pickFolder();
  if (!folder || !state.settings) return;
  setPath(state.settings, 'wallpaper.slideshow.folder', folder);
  saveSettingsSoon();
  render();
}

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'wallpaper') return;
  const btn = ev.target.closest('button');
  if (!btn || !btn.closest('#main')) return;
  if (btn.dataset.wp) await wpChoose(btn.dataset.wp);
  else if (btn.dataset.action === 'wp-folder') await wpFolder();
}));

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (state.page !== 'wallpaper' || !el || el.id !== 'wpfit' || !state.settings) return;
  setPath(state.settings, 'wallpaper.fit', el.value);
  quiet(invoke('set_wallpaper_fit', { fit: el.value }));
});

// ---- brightness page ----
// One card per monitor with its DDC/CI brightness slider, or a note where the monitor offers none. The
// monitors page shows the same slider in the card of the selected monitor.

// Functions (monitor) -> markup that other scripts add to each monitor card, in order.
const briMonitorParts = [];
// Functions () -> markup of whole cards that other scripts put above and below the monitor cards.
const briPageParts = { top: [], bottom: [] };
// Pending sends by monitor id: the timer of the last movement.
const briTimers = {};
const BRI_DEBOUNCE_MS = 120;

function briBadge(m) {
  return m.ddcSupported && m.brightness !== null && m.brightness !== undefined ? m.brightness + ' %' : '–';
}

function briSlider(m) {
  if (!m.ddcSupported) return '<p class="sub bri-note">' + esc(t('mon.noDdc')) + '</p>';
  const value = m.brightness !== null && m.brightness !== undefined ? m.brightness : 50;
  const label = t('bri.sliderLabel', { monitor: monLabel(m) });
  return '<div class="bri-row"><span class="i i-sun" aria-hidden="true"></span><input type="range" min="0" max="100" step="1"' +
    ' value="' + esc(value) + '" data-bri="' + esc(m.id) + '" aria-label="' + esc(label) + '"><span class="pill bri-badge"' +
    ' data-bri-badge="' + esc(m.id) + '">' + esc(briBadge(m)) + '</span></div>';
}

function briMonitorCard(m) {
  return '<div class="card bri-card" data-bri-card="' + esc(m.id) + '"><h2>' + esc(monLabel(m)) + '</h2>' + briSlider(m) +
    briMonitorParts.map((part) => part(m)).join('') + '</div>';
}

PAGES.brightness = function () {
  if (liveOnly()) return head('bri.title', t('bri.subtitle')) + emptyCard(t('common.windowsOnly'));
  const cards = state.monitors.length ? state.monitors.map(briMonitorCard).join('') : emptyCard(t('v16.loadFailed'));
  const part = (list) => list.map((f) => f()).join('');
  return head('bri.title', t('bri.subtitle')) + part(briPageParts.top) + cards + part(briPageParts.bottom);
};

// Moving a slider shows the value at once and sends it once the slider rests; a failure is ignored.
document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (!el || !el.dataset || el.dataset.bri === undefined) return;
  const id = el.dataset.bri;
  const m = monById(id);
  const value = Math.round(Number(el.value));
  if (m) m.brightness = value;
  for (const badge of document.querySelectorAll('[data-bri-badge]')) {
    if (badge.dataset.briBadge === id) badge.textContent = value + ' %';
  }
  clearTimeout(briTimers[id]);
  briTimers[id] = setTimeout(() => {
    delete briTimers[id];
    quiet(invoke('set_brightness', { id, value }));
  }, BRI_DEBOUNCE_MS);
});

// The brightness page reads every monitor's brightness afresh when it opens.
window.addEventListener('hashchange', () => {
  if (location.hash === '#brightness') loadMonitors().then(() => { if (state.page === 'brightness') render(); });
});

PAGES.settings = function () {
  const s = state.settings || {};
  const info = state.info || {};
  const langOpts = ['auto'].concat(LANGS).map((c) => {
    const label = c === 'auto' ? t('set.auto') : ((I18N[c] && I18N[c]['meta.name']) || c);
    return '<option value="' + esc(c) + '"' + ((s.language || 'auto') === c ? ' selected' : '') + '>' +
      esc(label) + '</option>';
  }).join('');
  const themeOpts = ['system', 'light', 'dark'].map((v) => '<option value="' + v + '"' +
    ((s.theme || 'system') === v ? ' selected' : '') + '>' + esc(t('set.theme.' + v)) + '</option>').join('');
  const general = '<div class="card general">' +
    '<div class="setting"><div class="txt"><b>' + esc(t('set.language')) + '</b></div>' +
    '<select data-set-sel="language" aria-label="' + esc(t('set.language')) + '">' + langOpts + '</select></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('set.theme')) + '</b></div>' +
    '<select data-set-sel="theme" aria-label="' + esc(t('set.theme')) + '">' + themeOpts + '</select></div>' +
    sw('launchAtStartup', !!s.launchAtStartup, t('set.startup')) +
    sw('startMinimized', !!s.startMinimized, t('set.startMin')) +
    sw('closeToTray', !!s.closeToTray, t('set.closeTray')) +
    sw('keepInTaskbar', s.keepInTaskbar !== false, t('v18.taskbar.keep'), t('v18.taskbar.keepHint')) +
    '</div>';
  const updates = '<div class="card"><h2>' + esc(t('set.updatesTitle')) + '</h2>' +
    sw('updates.autoCheck', getPath(s, 'updates.autoCheck') !== false, t('set.autoUpdate'), t('set.autoUpdateHint')) +
    sw('reports.askAfterCrash', getPath(s, 'reports.askAfterCrash') !== false, t('set.askCrash'), t('set.askCrashHint')) +
    '</div>';
  const backup = '<div class="card"><h2>' + esc(t('set.backup')) + '</h2><div class="row">' +
    '<button type="button" class="btn" data-action="export"><span class="i i-up" aria-hidden="true"></span>' +
    esc(t('set.export')) + '</button>' +
    '<button type="button" class="btn" data-action="import"><span class="i i-down" aria-hidden="true"></span>' +
    esc(t('set.import')) + '</button></div></div>';
  const version = info.version ? '<p class="version"><b>Tessaly ' + esc(info.version) + '</b>' +
    (info.build ? ' ' + esc('build ' + info.build) : '') + (info.os ? '<br>' + esc(info.os) : '') + '</p>' : '';
  const about = '<div class="card about" aria-label="' + esc(t('set.about')) + '">' +
    '<div class="about-head"><img src="assets/logo.png" width="64" height="64" alt=""><div><h2>Tessaly</h2>' +
    '<p class="sub">' + esc(t('set.about')) + '</p></div></div>' +
    '<div class="row"><button type="button" class="btn primary" data-action="updates">' + esc(t('set.updates')) +
    '</button><button type="button" class="btn" data-action="report">' + esc(t('set.report')) + '</button></div>' +
    '<div class="row"><button type="button" class="linkbtn" data-site="terms">' + esc(t('set.terms')) +
    '</button><button type="button" class="linkbtn" data-site="license">' + esc(t('set.license')) +
    '</button><button type="button" class="linkbtn" data-site="changelog">' + esc(t('set.changelog')) +
    '</button></div>' + version + '</div>';
  const privacy = '<div class="card privacy"><p>' + esc(t('set.privacy')) + '</p><p class="sub">' +
    esc(t('set.publisher')) + '</p><div class="row"><button type="button" class="btn" data-action="open-logs">' +
    esc(t('set.openLogs')) + '</button></div><p class="sub">' + esc(t('set.logsHint')) + '</p></div>';
  return head('set.title', t('set.subtitle')) + general + updates + backup + about + privacy;
};

PAGES.ai = basicPage('ai.title', 'ai.subtitle');

// ---- palette ----

const pal = { items: [], sel: 0, opener: null };

function paletteSource() {
  const s = state.settings || {};
  const hotkeys = s.hotkeys || {};
  const items = [];
  for (const id of ALL_ACTIONS) {
    if (id === 'openPalette' || id === 'openApp') continue;
    items.push({
      label: actLabel(id),
      kind: hotkeys[id] || t('pal.action'),
      run: () => call('window_action', { action: id }).catch(() => {}),
    });
  }
  for (const p of s.windowProfiles || []) {
    items.push({
      label: t('pal.restoreProfile', { name: p.name }),
      kind: p.hotkey || t('pal.windowProfile'),
      run: () => restoreProfile(p.name),
    });
  }
  items.push({ label: t('wpp.undo'), kind: t('pal.action'), run: () => undoRestore() });
  for (const p of s.displayProfiles || []) {
    items.push({
      label: p.name,
      kind: t('pal.profile'),
      run: () => call('apply_display_profile', { name: p.name }, t('common.done')).then(refreshAll, () => {}),
    });
  }
  for (const id of Object.keys(PAGES)) {
    items.push({ label: t('nav.' + id), kind: t('pal.page'), run: () => { location.hash = id; } });
  }
  return items;
}

// Restores through the window-profile page when it is there, else directly with the same toast.
async function restoreProfile(name) {
  if (typeof wpRestore === 'function') return wpRestore(name, { launchMissing: false });
  try {
    const r = await call('restore_window_profile', { name, options: { launchMissing: false } });
    toast(name + ': ' + t('wpp.result', r || {}));
  } catch (e) { /* shown */ }
}

async function undoRestore() {
  if (typeof wpUndo === 'function') return wpUndo();
  try {
    await call('undo_last_restore', {}, t('common.done'));
  } catch (e) { /* shown */ }
}

function fuzzy(label, q) {
  const l = String(label).toLowerCase();
  const query = String(q).toLowerCase();
  if (!query) return 1;
  const at = l.indexOf(query);
  if (at >= 0) return 100 - at;
  let j = 0;
  for (let i = 0; i < l.length && j < query.length; i++) if (l[i] === query[j]) j++;
  return j === query.length ? 10 : 0;
}

function rankPalette(items, q) {
  return items.map((it, i) => ({ it, i, s: fuzzy(it.label, q) }))
    .filter((x) => x.s > 0)
    .sort((a, b) => b.s - a.s || a.i - b.i)
    .slice(0, 40)
    .map((x) => x.it);
}

function drawPalette() {
  const input = $('#palette-input');
  const list = $('#palette-list');
  const q = input.value.trim();
  if (q.startsWith('>')) {
    const text = q.slice(1).trim();
    pal.items = [{
      label: text ? t('pal.askAi', { text }) : t('pal.askAiEmpty'),
      kind: t('nav.ai'),
      ai: true,
      run: () => {
        location.hash = 'ai';
        if (typeof aiFromPalette === 'function') aiFromPalette(text);
      },
    }];
    pal.sel = 0;
  } else {
    pal.items = rankPalette(paletteSource(), q);
    pal.sel = pal.items.length ? Math.max(0, Math.min(pal.sel, pal.items.length - 1)) : 0;
  }
  list.textContent = '';
  if (!pal.items.length) {
    const li = document.createElement('li');
    li.className = 'pal-none';
    li.setAttribute('role', 'option');
    li.setAttribute('aria-disabled', 'true');
    li.setAttribute('aria-selected', 'false');
    li.textContent = t('v16.filter.none');
    list.appendChild(li);
    input.removeAttribute('aria-activedescendant');
    return;
  }
  pal.items.forEach((it, i) => {
    const li = document.createElement('li');
    li.id = 'pal-opt-' + i;
    li.dataset.pi = String(i);
    li.setAttribute('role', 'option');
    li.setAttribute('aria-selected', i === pal.sel ? 'true' : 'false');
    if (it.ai) {
      li.className = 'pal-ai';
      const icon = document.createElement('span');
      icon.className = 'i i-sparkle';
      icon.setAttribute('aria-hidden', 'true');
      li.appendChild(icon);
    }
    const label = document.createElement('span');
    label.textContent = it.label;
    const kind = document.createElement('span');
    kind.className = 'k';
    kind.textContent = it.kind;
    li.appendChild(label);
    li.appendChild(kind);
    list.appendChild(li);
  });
  const cur = document.getElementById('pal-opt-' + pal.sel);
  if (cur) cur.scrollIntoView({ block: 'nearest' });
  input.setAttribute('aria-activedescendant', 'pal-opt-' + pal.sel);
}

function openPalette() {
  if (document.querySelector('dialog[open]')) return;
  const bd = $('#palette');
  if (bd.hidden) pal.opener = document.activeElement;
  bd.hidden = false;
  $('#palette-input').value = '';
  pal.sel = 0;
  drawPalette();
  $('#palette-input').focus();
}

function closePalette() {
  const bd = $('#palette');
  if (bd.hidden) return;
  bd.hidden = true;
  const back = pal.opener;
  pal.opener = null;
  if (back && back.isConnected && back.focus) back.focus({ preventScroll: true });
}

function choosePalette(i) {
  const it = pal.items[i];
  closePalette();
  if (it) it.run();
}

function initPalette() {
  const input = $('#palette-input');
  input.addEventListener('input', () => {
    pal.sel = 0;
    drawPalette();
  });
  input.addEventListener('keydown', (ev) => {
    if (ev.key === 'ArrowDown') {
      ev.preventDefault();
      if (pal.sel < pal.items.length - 1) pal.sel++;
      drawPalette();
    } else if (ev.key === 'ArrowUp') {
      ev.preventDefault();
      if (pal.sel > 0) pal.sel--;
      drawPalette();
    } else if (ev.key === 'Enter') {
      ev.preventDefault();
      choosePalette(pal.sel);
    } else if (ev.key === 'Escape') {
      ev.preventDefault();
      closePalette();
    } else if (ev.key === 'Tab') {
      ev.preventDefault();
    }
  });
  const bd = $('#palette');
  bd.addEventListener('keydown', (ev) => {
    if (ev.target === input) return;
    if (ev.key === 'Escape') {
      ev.preventDefault();
      closePalette();
    } else if (ev.key === 'Tab') {
      ev.preventDefault();
      input.focus();
    }
  });
  bd.addEventListener('click', (ev) => {
    const li = ev.target.closest('li[data-pi]');
    if (li) return choosePalette(Number(li.dataset.pi));
    if (!ev.target.closest('.palette')) closePalette();
  });
}

// ---- generic bindings and delegated handlers ----

function clampInt(el) {
  const min = el.min !== '' ? Number(el.min) : -Infinity;
  const max = el.max !== '' ? Number(el.max) : Infinity;
  let v = parseInt(el.value, 10);
  if (!v) v = isFinite(min) ? min : 0;
  v = Math.max(min, Math.min(max, v));
  el.value = String(v);
  return v;
}

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!el || !el.matches) return;
  if (!el.matches('[data-set], [data-set-sel], [data-set-int]')) return;
  if (!state.settings) return;
  if (el.matches('input[type=checkbox][data-set]')) {
    setPath(state.settings, el.dataset.set, el.checked);
    saveSettingsSoon();
  } else if (el.matches('select[data-set-sel]')) {
    const path = el.dataset.setSel;
    setPath(state.settings, path, el.value);
    if (path === 'language' || path === 'theme') applyLook();
    render();
    saveSettingsSoon();
  } else if (el.matches('input[data-set-int]')) {
    setPath(state.settings, el.dataset.setInt, clampInt(el));
    saveSettingsSoon();
  }
});

document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (!el || !el.matches) return;
  if (el.matches('input[data-filter]')) {
    filterText[el.dataset.filter] = el.value;
    applyFilter(el.dataset.filter);
    return;
  }
  if (!state.settings) return;
  if (el.matches('input[data-set-num]')) {
    setPath(state.settings, el.dataset.setNum, Number(el.value));
    const badge = el.closest('.field') && el.closest('.field').querySelector('.badge');
    if (badge) badge.textContent = el.value + 'px';
    saveSettingsSoon();
  } else if (el.matches('input[data-set-pct]')) {
    setPath(state.settings, el.dataset.setPct, Number(el.value) / 100);
    const badge = el.closest('.field') && el.closest('.field').querySelector('.badge');
    if (badge) badge.textContent = el.value + '%';
    saveSettingsSoon();
  }
});

async function settingsAction(action) {
  if (action === 'export') {
    const path = await pickSave('tessaly-settings.json', [{ name: 'JSON', extensions: ['json'] }]);
    if (!path) return;
    await call('export_settings', { path }, t('common.done')).catch(() => {});
  } else if (action === 'import') {
    if (typeof bkOpenFile === 'function') return bkOpenFile();
    const path = await pickFile([{ name: 'JSON', extensions: ['json'] }]);
    if (!path) return;
    try {
      const s = await call('import_settings', { path }, t('set.imported'));
      if (s && typeof s === 'object') state.settings = s;
    } catch (e) {
      return;
    }
    applyLook();
    render();
  } else if (action === 'updates') {
    if (typeof updCheck === 'function') return updCheck(true);
  } else if (action === 'report') {
    if (typeof repOpen === 'function') return repOpen();
  } else if (action === 'open-logs') {
    await call('open_log_folder', {}).catch(() => {});
  } else if (action === 'identify') {
    await call('identify_monitors', {}).catch(() => {});
  }
}

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('button, a[data-page], [data-sel], [data-wp-entry]');
  if (!el) return;
  if (el.dataset.run) {
    await call('window_action', { action: el.dataset.run }).catch(() => {});
    await syncSettings();
  } else if (el.dataset.action === 'palette') {
    openPalette();
  } else if (el.dataset.site) {
    if (typeof openSite === 'function') openSite(el.dataset.site);
  } else if (el.dataset.action && el.closest('#main')) {
    await settingsAction(el.dataset.action);
  }
}));

document.addEventListener('keydown', (ev) => {
  if (isRecording() && typeof recordKey === 'function') {
    recordKey(ev);
    return;
  }
  if (ev.ctrlKey && !ev.altKey && !ev.isComposing && (ev.key === 'k' || ev.key === 'K')) {
    ev.preventDefault();
    if ($('#palette').hidden) openPalette();
    else closePalette();
  }
}, true);

// ---- events and boot ----

let displayRestoredShown = false;
function displayRestored(error) {
  if (displayRestoredShown) return;
  displayRestoredShown = true;
  toast(t('mon.restoredAfterCrash') + (error ? ': ' + error : ''), !!error);
  refreshAll();
}

function listen(name, handler) {
  const b = window.TessalyBridge;
  if (!b) return;
  b.listen(name, handler);
}

async function boot() {
  initModal();
  initPalette();
  listen('display-restored', (e) => displayRestored(e.payload && e.payload.error));
  const [settings, info] = await Promise.all([quiet(invoke('get_settings')), quiet(invoke('get_app_info'))]);
  state.settings = settings && typeof settings === 'object' ? settings : null;
  state.info = info && typeof info === 'object' ? info : null;
  applyLook();
  if (state.info && state.info.version) $('#version').textContent = 'v' + state.info.version;
  if (state.info && state.info.displayRestored) displayRestored(null);
  await loadMonitors();
  await onRoute();
  window.addEventListener('hashchange', onRoute);
  listen('monitors-changed', async (e) => {
    if (Array.isArray(e.payload)) state.monitors = e.payload;
    state.modes = {};
    reselectMonitor();
    if (state.page === 'wprofiles') {
      if (typeof wpLoadTopology === 'function') await quiet(wpLoadTopology());
      if (typeof wpState !== 'undefined' && wpState && wpState.showPreview && typeof wpLoadPreview === 'function') {
        await quiet(wpLoadPreview());
      }
    }
    render();
  });
  listen('window-profile-restored', (e) => {
    const p = e.payload || {};
    toast(p.name + ': ' + t('wpp.result', { moved: p.moved, launched: p.launched, missing: p.missing }));
  });
  listen('action-run', (e) => {
    const p = e.payload || {};
    if (!p.ok) toast(actLabel(p.action) + ': ' + p.error, true);
    syncSettings();
  });
  listen('open-palette', () => openPalette());
  listen('mode-confirm-request', (e) => {
    if (typeof confirmDisplayMode === 'function') confirmDisplayMode((e.payload || {}).seconds);
  });
  listen('mode-reverted', (e) => {
    const err = e.payload && e.payload.error;
    toast(t('mon.reverted') + (err ? ': ' + err : ''), !!err);
    refreshAll();
  });
  listen('ai-progress', (e) => { if (typeof aiOnProgress === 'function') aiOnProgress(e.payload); });
  listen('ai-focus-ended', (e) => { if (typeof aiOnFocusEnded === 'function') aiOnFocusEnded(e.payload); });
  const mq = window.matchMedia ? window.matchMedia('(prefers-color-scheme: dark)') : null;
  if (mq && mq.addEventListener) mq.addEventListener('change', () => applyLook());
  document.documentElement.dataset.booted = 'true';
}

document.addEventListener('DOMContentLoaded', boot);
