// The scenes page: scenes that apply a display profile, monitor inputs, brightness and a window profile in
// that order; the editor with its hotkey recorder; applying with the report of each step; capturing the
// current state as a new scene; and game mode. Also the scenes' parts on other pages: the hotkeys card and
// list group, the palette entries and the rule action applyScene.
'use strict';

const SC_MAX = 50;
const SC_MAX_EXES = 20;
const sc = { state: null, loading: false, draft: null, rec: false, last: null, exe: '', exeBad: '', hkAsked: false };

function scScenes() { return (state.settings && state.settings.scenes) || []; }
function scGame() {
  if (!state.settings.gameMode) state.settings.gameMode = { enabled: false, scene: '', exes: [] };
  return state.settings.gameMode;
}
function scPresets() { return (state.settings && state.settings.inputPresets) || []; }
function scHasName(list, name) { return (list || []).some((p) => String(p.name).toLowerCase() === String(name).toLowerCase()); }

async function scLoad() {
  if (!window.TessalyBridge || sc.loading) return;
  sc.loading = true;
  try {
    const s = await invoke('scene_get_state', {});
    if (s && typeof s === 'object') sc.state = s;
  } catch (e) {
    if (!sc.state) sc.state = { game: { active: false } };
  } finally {
    sc.loading = false;
  }
  if (currentPageId() === 'scenes') render();
}

// Backend texts in the user's words.
function scError(text) {
  const s = String(text || '');
  let m;
  if ((m = /^Wait (\d+) s before switching/.exec(s))) return t('sc.err.wait', { n: m[1] });
  if (s.startsWith('Another scene is being applied')) return t('sc.err.busy');
  if (s.includes('not connected') || s.startsWith('Monitor not found')) return t('sc.err.notConnected');
  if (s.includes('does not support DDC/CI brightness')) return t('sc.err.noDdc');
  if (s.includes('no longer exists') || s.startsWith('Input preset not found')) return t('sc.err.gone');
  return s;
}

// A program name as the settings keep it, or '' when it is not one.
function scExeName(text) {
  let s = String(text || '').trim().replace(/^"+|"+$/g, '');
  s = s.split(/[\\/]/).pop().toLowerCase();
  if (s.length <= 4 || s.length > 64 || !s.endsWith('.exe')) return '';
  if (/[\u0000-\u001f\u007f:*?"<>|]/.test(s)) return '';
  return s;
}

// ---- the list ----

function scPartsText(s) {
  const out = [];
  const missing = (name, list) => name && !scHasName(list, name) ? ' <span class="pill warn">' + esc(t('sc.missing')) + '</span>' : '';
  if (s.displayProfile) out.push(esc(t('sc.part.display')) + ': ' + esc(s.displayProfile) + missing(s.displayProfile, state.settings.displayProfiles));
  if (s.inputs && s.inputs.length) out.push(esc(t('sc.part.input')) + ': ' + esc(t('sc.monitors', { count: s.inputs.length })));
  if (s.brightness && s.brightness.length) out.push(esc(t('sc.part.brightness')) + ': ' + esc(t('sc.monitors', { count: s.brightness.length })));
  if (s.windowProfile) out.push(esc(t('sc.part.windows')) + ': ' + esc(s.windowProfile) + missing(s.windowProfile, state.settings.windowProfiles));
  return out.length ? out.join(' · ') : esc(t('sc.nothing'));
}

function scRow(s, i) {
  const isDefault = state.settings.startupScene === s.id;
  const warn = s.hotkey && typeof hk13Warn === 'function' ? hk13Warn('scene', s.id) : '';
  return '<div class="item sc-row" data-filter-text="' + esc(normText(s.name)) + '"><div class="grow"><div class="t">' + esc(s.name) +
    (isDefault ? ' <span class="pill">' + esc(t('sc.default')) + '</span>' : '') + '</div><div class="s">' + scPartsText(s) + '</div>' +
    (s.hotkey ? '<div class="s"><span class="kbd">' + esc(KeyFmt.text(s.hotkey)) + '</span></div>' + warn : '') + '</div>' +
    '<button type="button" class="btn primary" data-sc-apply="' + i + '">' + esc(t('sc.apply')) + '</button>' +
    '<button type="button" class="btn" data-sc-edit="' + i + '">' + esc(t('sc.edit')) + '</button>' +
    '<button type="button" class="btn icon ghost" data-sc-del="' + i + '" aria-label="' + esc(t('common.delete')) +
    '"><span class="i i-trash" aria-hidden="true"></span></button></div>';
}

// ---- the editor ----

function scDraftFrom(s) {
  const inputs = {};
  for (const id of s.inputs || []) {
    const p = scPresets().find((x) => x.id === id);
    if (p) inputs[p.monitor] = id;
  }
  const bri = {};
  for (const b of s.brightness || []) bri[b.monitor] = b.value;
  return {
    id: s.id || '', name: s.name || '', hotkey: s.hotkey || '', displayProfile: s.displayProfile || '',
    windowProfile: s.windowProfile || '', inputs, bri,
    on: { display: !!s.displayProfile, input: Object.keys(inputs).length > 0, brightness: Object.keys(bri).length > 0, windows: !!s.windowProfile },
    isNew: !s.id, startup: !!s.id && state.settings.startupScene === s.id,
  };
}

function scEditor() {
  const d = sc.draft;
  const s = state.settings;
  const tick = (part, label) => '<label class="row"><input type="checkbox" data-sc-on="' + part + '"' + (d.on[part] ? ' checked' : '') + '> <b>' + esc(label) + '</b></label>';
  const names = (list, sel, key) => '<select data-sc-sel="' + key + '">' + (list || []).map((p) => '<option' + (p.name === sel ? ' selected' : '') + '>' +
    esc(p.name) + '</option>').join('') + '</select>';
  const byMonitor = {};
  for (const p of scPresets()) (byMonitor[p.monitor] = byMonitor[p.monitor] || []).push(p);
  const inputRows = Object.keys(byMonitor).map((stable) => {
    const m = state.monitors.find((x) => x.stableId === stable);
    const label = m ? monLabel(m) : monKeyName(stable, '') + ' ' + t('r14.notConnected');
    return '<div class="row"><span class="grow">' + esc(label) + '</span><select data-sc-input="' + esc(stable) + '"><option value="">' +
      esc(t('sc.dontChange')) + '</option>' + byMonitor[stable].map((p) => '<option value="' + esc(p.id) + '"' + (d.inputs[stable] === p.id ? ' selected' : '') +
      '>' + esc(p.name + ' (' + (typeof inpSourceName === 'function' ? inpSourceName(p.value) : p.value) + ')') + '</option>').join('') + '</select></div>';
  }).join('');
  const briRows = state.monitors.filter((m) => m.stableId).map((m) => {
    const on = Object.prototype.hasOwnProperty.call(d.bri, m.stableId);
    const value = on ? d.bri[m.stableId] : m.brightness != null ? m.brightness : 70;
    return '<div class="row"><label class="grow"><input type="checkbox" data-sc-brion="' + esc(m.stableId) + '"' + (on ? ' checked' : '') +
      (!m.ddcSupported && !on ? ' disabled' : '') + '> ' + esc(monLabel(m)) + '</label>' +
      (m.ddcSupported ? '<input type="range" min="0" max="100" step="1" value="' + esc(value) + '" data-sc-bri="' + esc(m.stableId) + '" aria-label="' + esc(monLabel(m)) + '">' +
        '<span class="pill">' + esc(value) + '</span>' : '<span class="sub">' + esc(t('sc.noDdc')) + '</span>') + '</div>';
  }).join('');
  return '<div class="card sc-editor"><h2>' + esc(d.isNew ? t('sc.new') : t('sc.edit')) + '</h2>' +
    '<label>' + esc(t('sc.name')) + ' <input type="text" maxlength="64" data-sc-name="1" value="' + esc(d.name) + '"></label>' +
    '<p class="sub">' + esc(t('sc.order')) + '</p>' +
    tick('display', t('sc.part.display')) + (d.on.display ? names(s.displayProfiles, d.displayProfile, 'displayProfile') : '') +
    tick('input', t('sc.part.input')) + (d.on.input ? inputRows + '<p class="sub warn">' + esc(t('sc.inputWarn')) + '</p>' : '') +
    tick('brightness', t('sc.part.brightness')) + (d.on.brightness ? briRows : '') +
    tick('windows', t('sc.part.windows')) + (d.on.windows ? names(s.windowProfiles, d.windowProfile, 'windowProfile') : '') +
    '<div class="row"><span>' + esc(t('sc.hotkey')) + '</span><button type="button" class="btn hk-key' + (sc.rec ? ' recording' : '') + '" data-sc-rec="1">' +
    esc(sc.rec ? t('hk13.press') : d.hotkey ? KeyFmt.text(d.hotkey) : '—') + '</button><button type="button" class="btn icon ghost" data-sc-hkclear="1" aria-label="' +
    esc(t('hk13.clear')) + '"' + (d.hotkey ? '' : ' disabled') + '><span class="i i-x" aria-hidden="true"></span></button></div>' +
    '<label class="row"><input type="checkbox" data-sc-startup="1"' + (d.startup ? ' checked' : '') + '> ' + esc(t('sc.startup')) + '</label>' +
    '<div class="row end"><button type="button" class="btn" data-sc-cancel="1">' + esc(t('common.cancel')) + '</button>' +
    '<button type="button" class="btn primary" data-sc-save="1">' + esc(t('sc.save')) + '</button></div></div>';
}

function scRandomId() {
  if (window.crypto && typeof crypto.randomUUID === 'function') return 'sc-' + crypto.randomUUID().slice(0, 8);
  return 'sc-' + String(Date.now());
}

async function scSave() {
  const d = sc.draft;
  const list = scScenes();
  const name = d.name.trim();
  if (!name) return toast(t('sc.needName'), true);
  if (name.length > 64) return toast(t('sc.nameLength'), true);
  if (list.some((s) => s.id !== d.id && s.name.toLowerCase() === name.toLowerCase())) return toast(t('sc.nameTaken', { name }), true);
  const scene = {
    id: d.id || scRandomId(), name,
    displayProfile: d.on.display ? d.displayProfile || ((state.settings.displayProfiles || [])[0] || { name: '' }).name : '',
    windowProfile: d.on.windows ? d.windowProfile || ((state.settings.windowProfiles || [])[0] || { name: '' }).name : '',
    inputs: d.on.input ? Object.entries(d.inputs).filter(([mon, id]) => id && scPresets().some((p) => p.id === id && p.monitor === mon)).map(([, id]) => id) : [],
    brightness: d.on.brightness ? Object.entries(d.bri).map(([monitor, v]) => ({ monitor, value: Math.min(100, Math.max(0, Math.round(Number(v) || 0))) })) : [],
    hotkey: d.hotkey,
  };
  if (!scene.displayProfile && !scene.windowProfile && !scene.inputs.length && !scene.brightness.length) return toast(t('sc.pickPart'), true);
  const at = list.findIndex((s) => s.id === d.id && d.id);
  if (at < 0 && list.length >= SC_MAX) return toast(t('sc.limit', { max: SC_MAX }), true);
  if (!state.settings.scenes) state.settings.scenes = [];
  if (at >= 0) state.settings.scenes[at] = scene;
  else state.settings.scenes.push(scene);
  if (d.startup) state.settings.startupScene = scene.id;
  else if (state.settings.startupScene === scene.id) state.settings.startupScene = '';
  sc.draft = null;
  sc.rec = false;
  await saveSettingsNow(t('sc.saved'));
  if (typeof hk13Load === 'function') hk13Load();
  render();
}

function scDelete(i) {
  const list = state.settings.scenes;
  const scene = list[i];
  const wasStartup = state.settings.startupScene === scene.id;
  const wasGame = state.settings.gameMode && state.settings.gameMode.scene === scene.id;
  const token = Fix18Undo.remember('scenes', list, i);
  list.splice(i, 1);
  if (wasStartup) state.settings.startupScene = '';
  saveSettingsNow();
  render();
  deletedToast(t('sc.deleted', { name: scene.name }), async () => {
    Fix18Undo.restore(token, state.settings.scenes, scene);
    if (wasStartup) state.settings.startupScene = scene.id;
    if (wasGame) scGame().scene = scene.id;
    await saveSettingsNow();
    render();
  });
}

async function scCapture() {
  if (scScenes().length >= SC_MAX) return toast(t('sc.limit', { max: SC_MAX }), true);
  const typed = await askName('');
  if (typed == null) return;
  const name = String(typed).trim();
  if (!name) return;
  if (name.length > 64) return toast(t('sc.nameLength'), true);
  if (scScenes().some((s) => s.name.toLowerCase() === name.toLowerCase())) return toast(t('sc.nameTaken', { name }), true);
  let scene;
  try {
    scene = await invoke('scene_capture', { name, mode: 'create' });
  } catch (e) {
    const text = errorOf(e).message;
    if (!text.includes('already exists')) return toast(text, true);
    const ok = await modal({ text: t('sc.replaceAsk', { name }), ok: t('sc.replace') });
    if (!ok) return;
    try {
      scene = await invoke('scene_capture', { name, mode: 'replace' });
    } catch (e2) {
      return toast(errorOf(e2).message, true);
    }
  }
  await reloadSettings();
  sc.draft = scDraftFrom(scene);
  sc.draft.isNew = true;
  toast(t('sc.captured'));
  render();
}

async function scApply(id) {
  let report;
  try {
    report = await invoke('scene_apply', { id });
  } catch (e) {
    return toast(scError(errorOf(e).message), true);
  }
  sc.last = report;
  scToast(report);
  if ((report.steps || []).some((s) => s.step === 'input') && typeof inpLoadState === 'function') quiet(inpLoadState());
  render();
}

function scToast(r) {
  const total = (r.steps || []).length;
  if (r.ok) toast(t('sc.applied', { name: r.name }));
  else toast(t('sc.partial', { name: r.name, failed: r.failed, total }), true);
}

function scReportCard() {
  const r = sc.last;
  if (!r) return '';
  const total = (r.steps || []).length;
  const names = { display: 'sc.part.display', input: 'sc.step.input', brightness: 'sc.part.brightness', windows: 'sc.part.windows' };
  return '<div class="card sc-report"><h2>' + esc(t('sc.lastRun', { name: r.name })) + '</h2><p>' +
    esc(r.ok ? t('sc.applied', { name: r.name }) : t('sc.partial', { name: r.name, failed: r.failed, total })) + '</p><div class="list">' +
    (r.steps || []).map((s) => '<div class="item"><div class="grow"><div class="t">' + esc(t(names[s.step] || s.step)) +
      (s.monitorNumber != null ? ' · ' + esc(t('sc.monitorN', { n: s.monitorNumber })) : '') + '</div>' +
      (s.ok ? '' : '<div class="s">' + esc(scError(s.error)) + '</div>') + '</div><span class="pill ' + (s.ok ? 'ok' : 'bad') + '">' +
      esc(s.ok ? (s.step === 'input' ? t('sc.sent') : t('sc.done')) : t('sc.failed')) + '</span></div>').join('') + '</div>' +
    (r.confirmSecs ? '<p class="sub">' + esc(t('sc.keep', { n: r.confirmSecs })) + '</p>' : '') + '</div>';
}

// ---- game mode ----

function scGameCard() {
  const g = scGame();
  const st = (sc.state && sc.state.game) || { active: false };
  const scenes = scScenes();
  const sceneName = (id) => (scenes.find((x) => x.id === id) || { name: id }).name;
  let pill;
  if (!g.enabled) pill = t('sc.g.off');
  else if (st.active) pill = t('sc.g.active', { name: sceneName(st.scene) });
  else if (!g.scene || !(g.exes || []).length) pill = t('sc.g.setup');
  else pill = t('sc.g.waiting');
  let last = '';
  if (st.lastRevert) {
    last = st.lastRevert.ok ? t('sc.g.lastOk', { time: fmtDate(st.lastRevert.time) })
      : t('sc.g.lastBad', { failed: st.lastRevert.failed, steps: st.lastRevert.steps, time: fmtDate(st.lastRevert.time) });
  }
  return '<div class="card sc-game"><div class="row"><h2 class="grow">' + esc(t('sc.g.title')) + '</h2><span class="pill" data-sc-gpill="1">' + esc(pill) + '</span></div>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('sc.g.enable')) + '</b></div><label class="switch"><input type="checkbox" data-sc-genabled="1"' +
    (g.enabled ? ' checked' : '') + ' aria-label="' + esc(t('sc.g.enable')) + '"><span class="track"></span></label></div>' +
    (scenes.length ? '<label>' + esc(t('sc.g.scene')) + ' <select data-sc-gscene="1"><option value="">' + esc(t('sc.g.choose')) + '</option>' +
      scenes.map((s) => '<option value="' + esc(s.id) + '"' + (s.id === g.scene ? ' selected' : '') + '>' + esc(s.name) + '</option>').join('') + '</select></label>'
      : '<p class="sub">' + esc(t('sc.g.noScenes')) + '</p>') +
    '<div class="row"><input type="text" maxlength="260" placeholder="game.exe" data-sc-exe="1" value="' + esc(sc.exe) + '"' +
    (sc.exeBad ? ' aria-invalid="true"' : '') + '><button type="button" class="btn" data-sc-addexe="1">' + esc(t('sc.g.add')) + '</button></div>' +
    (sc.exeBad ? '<p class="sub warn" role="alert">' + esc(sc.exeBad) + '</p>' : '') +
    '<div class="list">' + (g.exes || []).map((x, i) => '<div class="item"><span class="grow">' + esc(x) + '</span><button type="button" class="btn icon ghost" data-sc-rmexe="' + i +
      '" aria-label="' + esc(t('common.delete')) + '"><span class="i i-x" aria-hidden="true"></span></button></div>').join('') + '</div>' +
    '<p class="sub">' + esc(t('sc.g.note1')) + '</p><p class="sub">' + esc(t('sc.g.note2')) + '</p>' +
    (st.unreadableInputs ? '<p class="sub warn">' + esc(t('sc.g.unreadable', { count: st.unreadableInputs })) + '</p>' : '') +
    (last ? '<p class="sub">' + esc(last) + '</p>' : '') + '</div>';
}

async function scGameChanged() {
  await saveSettingsNow();
  await scLoad();
}

// ---- the page ----

PAGES.scenes = function () {
  if (!state.settings) return head('sc.title', t('sc.subtitle')) + emptyCard(liveOnly() ? t('common.windowsOnly') : t('v16.loadFailed'));
  // Read once when the page is first drawn, after the drawing.
  if (!sc.state && !sc.loading && window.TessalyBridge) setTimeout(scLoad, 0);
  const list = scScenes();
  const actions = '<button type="button" class="btn" data-sc-capture="1">' + esc(t('sc.capture')) + '</button>' +
    '<button type="button" class="btn primary" data-sc-new="1">' + esc(t('sc.new')) + '</button>';
  const first = list.length ? list[0].name : t('sc.myScene');
  return head('sc.title', t('sc.subtitle'), actions) + (sc.draft ? scEditor() : '') +
    '<div class="card">' + (list.length > 5 ? filterBox('sc', t('sc.filter')) : '') +
    (list.length ? '<div class="list" data-filter="sc">' + list.map(scRow).join('') + '</div>' : '<div class="empty">' + esc(t('sc.empty')) + '</div>') +
    '<p class="sub">' + esc(t('sc.cli')) + ' <code>Tessaly.exe --scene "' + esc(first) + '"</code></p></div>' + scReportCard() + scGameCard();
};

// ---- recording the scene's hotkey ----

window.addEventListener('keydown', (e) => {
  if (!sc.rec || !sc.draft) return;
  e.preventDefault();
  e.stopPropagation();
  if (e.key === 'Escape') {
    sc.rec = false;
    return render();
  }
  if (e.repeat) return;
  const accel = accelFromEvent(e);
  if (!accel) return;
  const other = hk13UsedBy(accel, { kind: 'scene', owner: sc.draft.id });
  if (other) return toast(t('hk13.usedBy', { action: other }), true);
  sc.draft.hotkey = accel;
  sc.rec = false;
  render();
  invoke('hotkey_probe', { kind: 'scene', owner: sc.draft.id || 'new', accel }).then((st) => {
    if (st && st.state && st.state !== 'ok') toast(KeyFmt.text(accel) + ': ' + hk13StateText(st), true);
  }, () => {});
}, true);

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('[data-sc-apply],[data-sc-edit],[data-sc-del],[data-sc-new],[data-sc-capture],[data-sc-save],[data-sc-cancel],[data-sc-rec],[data-sc-hkclear],[data-sc-addexe],[data-sc-rmexe]');
  if (!el || !state.settings) return;
  const d = el.dataset;
  if (d.scApply) return scApply(scScenes()[+d.scApply].id);
  if (d.scEdit) {
    sc.draft = scDraftFrom(scScenes()[+d.scEdit]);
    return render();
  }
  if (d.scDel) return scDelete(+d.scDel);
  if (d.scNew) {
    if (scScenes().length >= SC_MAX) return toast(t('sc.limit', { max: SC_MAX }), true);
    sc.draft = scDraftFrom({});
    return render();
  }
  if (d.scCapture) return scCapture();
  if (d.scSave) return scSave();
  if (d.scCancel) {
    sc.draft = null;
    sc.rec = false;
    return render();
  }
  if (d.scRec) {
    if (typeof stopRecord === 'function') stopRecord();
    sc.rec = true;
    return render();
  }
  if (d.scHkclear) {
    sc.draft.hotkey = '';
    return render();
  }
  if (d.scAddexe) {
    const g = scGame();
    const name = scExeName(sc.exe);
    if (!name) {
      sc.exeBad = t('sc.g.badExe');
      return render();
    }
    sc.exeBad = '';
    sc.exe = '';
    if ((g.exes || []).includes(name)) return render();
    if ((g.exes || []).length >= SC_MAX_EXES) {
      sc.exeBad = t('sc.g.limit', { max: SC_MAX_EXES });
      return render();
    }
    g.exes = (g.exes || []).concat([name]);
    render();
    return scGameChanged();
  }
  if (d.scRmexe) {
    scGame().exes.splice(+d.scRmexe, 1);
    render();
    return scGameChanged();
  }
}));

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!state.settings || !el.closest || !el.closest('#main')) return;
  const d = el.dataset;
  const dr = sc.draft;
  if (d.scOn && dr) {
    dr.on[d.scOn] = el.checked;
    if (d.scOn === 'display' && el.checked && !dr.displayProfile) dr.displayProfile = ((state.settings.displayProfiles || [])[0] || { name: '' }).name;
    if (d.scOn === 'windows' && el.checked && !dr.windowProfile) dr.windowProfile = ((state.settings.windowProfiles || [])[0] || { name: '' }).name;
  } else if (d.scSel && dr) dr[d.scSel] = el.value;
  else if (d.scInput && dr) dr.inputs[d.scInput] = el.value;
  else if (d.scBrion && dr) {
    if (el.checked) {
      const m = state.monitors.find((x) => x.stableId === d.scBrion);
      dr.bri[d.scBrion] = m && m.brightness != null ? m.brightness : 70;
    } else delete dr.bri[d.scBrion];
  } else if (d.scStartup && dr) dr.startup = el.checked;
  else if (d.scGenabled) {
    scGame().enabled = el.checked;
    render();
    return scGameChanged();
  } else if (d.scGscene) {
    scGame().scene = el.value;
    render();
    return scGameChanged();
  } else return;
  render();
});

document.addEventListener('input', (ev) => {
  const el = ev.target;
  const d = el.dataset || {};
  if (d.scName && sc.draft) sc.draft.name = el.value;
  else if (d.scBri && sc.draft) {
    sc.draft.bri[d.scBri] = Number(el.value);
    const pill = el.nextElementSibling;
    if (pill) pill.textContent = el.value;
  } else if (d.scExe) sc.exe = el.value.slice(0, 260);
});

// ---- other pages ----

if (typeof hk13Cards !== 'undefined') {
  hk13Cards.push(() => {
    const list = scScenes().filter((s) => s.hotkey);
    if (!list.length) return '';
    return '<div class="card"><h2>' + esc(t('sc.title')) + '</h2><div class="list">' + list.map((s) => '<div class="item"><div class="grow"><div class="t">' +
      esc(s.name) + '</div>' + hk13Warn('scene', s.id) + '</div><span class="kbd">' + esc(KeyFmt.text(s.hotkey)) + '</span></div>').join('') + '</div></div>';
  });
  hk13ListGroups.push(() => ({ g: 'scenes', title: t('sc.title'), rows: scScenes().filter((s) => s.hotkey).map((s) => {
    const st = hk13Find('scene', s.id);
    return { label: s.name, accel: s.hotkey, bad: !!(st && st.state !== 'ok') };
  }) }));
}

const scPaletteBase = paletteSource;
paletteSource = function () {
  const own = scScenes().map((s) => ({ label: t('sc.pal', { name: s.name }), kind: s.hotkey || t('sc.title'), run: () => scApply(s.id) }));
  return own.concat(scPaletteBase());
};

listen('scene-applied', (e) => {
  const r = e.payload || {};
  sc.last = r;
  if (r.source !== 'ui' && r.ok) scToast(r);
  if (currentPageId() === 'scenes') render();
});
listen('game-mode-changed', (e) => {
  if (!sc.state) sc.state = {};
  sc.state.game = e.payload || { active: false };
  if (currentPageId() === 'scenes') render();
});

window.addEventListener('hashchange', () => { if (location.hash === '#scenes') scLoad(); });
