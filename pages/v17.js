// The input page: every monitor's input source with a switch, a way back and the monitor's presets, read
// one monitor at a time, and the editor of the input presets and of the monitors never read by themselves.
'use strict';

v13Alias('nav.input', 'v17.input.nav');
v13Alias('act.inputSwitch', 'v17.input.ruleAction');
v13Alias('rules.a.setInputSource', 'v17.input.ruleAction');

// The last input_get_state answer, read results by stableId ({error} for a failed read), the reads that
// are queued, and the monitor whose preset form is open.
const inp = { state: null, reads: {}, queued: new Set(), chain: Promise.resolve(), loading: false, form: {}, typed: {} };
const INP_NAMES = [1, 2, 3, 4, 15, 16, 17, 18];
const INP_MAX_PRESETS = 100;
const INP_WAIT = /^Wait (\d+) s before switching this monitor again$/;

function inpSourceName(code) {
  const names = { 1: 'VGA 1', 2: 'VGA 2', 3: 'DVI 1', 4: 'DVI 2', 15: 'DisplayPort 1', 16: 'DisplayPort 2', 17: 'HDMI 1', 18: 'HDMI 2' };
  return names[code] || 'Code 0x' + (Number(code) & 0xff).toString(16).toUpperCase().padStart(2, '0');
}

// A typed code: decimal or "0x" hexadecimal, 1 to 255; null otherwise.
function inpParseCode(text) {
  const s = String(text || '').trim();
  let n = NaN;
  if (/^0x[0-9a-f]{1,2}$/i.test(s)) n = parseInt(s.slice(2), 16);
  else if (/^[0-9]{1,3}$/.test(s)) n = parseInt(s, 10);
  return n >= 1 && n <= 255 ? n : null;
}

// The switch errors in the user's language where the page knows them.
function inpErrorText(message) {
  const m = String(message).match(INP_WAIT);
  return m ? t('v17.input.wait', { n: Number(m[1]) }) : String(message);
}

function inpNoScan() { return (state.settings && state.settings.inputNoScan) || []; }
function inpPresets() { return (state.settings && state.settings.inputPresets) || []; }
function inpPresetsOf(stableId) { return inpPresets().filter((p) => p.monitor === stableId); }

async function inpLoadState() {
  inp.loading = true;
  try {
    const s = await invoke('input_get_state', {});
    inp.state = s && Array.isArray(s.monitors) ? s : { monitors: [], minGapSecs: 2 };
  } catch (e) {
    inp.state = { monitors: [], minGapSecs: 2, error: errorOf(e).message };
  } finally {
    inp.loading = false;
  }
  inpScan();
  if (state.page === 'input') render();
}

// Reads the monitors that offer DDC/CI, are not excluded and have not been read, one at a time.
function inpScan() {
  if (!inp.state) return;
  for (const s of inp.state.monitors) {
    const m = state.monitors.find((x) => x.stableId === s.stableId);
    if (!m || !m.ddcSupported || inpNoScan().includes(s.stableId) || inp.reads[s.stableId]) continue;
    inpQueue(s.stableId);
  }
}

function inpQueue(stableId) {
  if (inp.queued.has(stableId)) return;
  inp.queued.add(stableId);
  inp.chain = inp.chain.then(async () => {
    const known = inp.state && inp.state.monitors.find((s) => s.stableId === stableId);
    try {
      inp.reads[stableId] = await invoke('input_read', { monitor: stableId, withCaps: !(known && known.supportedKnown) });
    } catch (e) {
      inp.reads[stableId] = { error: errorOf(e).message };
    } finally {
      inp.queued.delete(stableId);
    }
    if (state.page === 'input') render();
  });
}

// What the monitor's menu offers: its presets first, then the learned list or the named codes, and the
// current input when it is missing; only the presets for an excluded monitor that has some.
function inpChoices(s, r) {
  const presets = inpPresetsOf(s.stableId);
  const out = presets.map((p) => ({ value: p.value, label: p.name + ' (' + inpSourceName(p.value) + ')', preset: p.id }));
  if (inpNoScan().includes(s.stableId) && presets.length) return out;
  const supported = r && Array.isArray(r.supported) && r.supportedKnown ? r.supported
    : s.supportedKnown && s.supported.length ? s.supported : INP_NAMES;
  const list = supported.length ? supported : INP_NAMES;
  for (const v of list) out.push({ value: v, label: inpSourceName(v) });
  const current = r && r.current;
  if (current && !list.includes(current)) out.push({ value: current, label: inpSourceName(current) });
  return out;
}

function inpMonitorCard(s) {
  const r = inp.reads[s.stableId];
  const excluded = inpNoScan().includes(s.stableId);
  const label = s.index + '. ' + monKeyName(s.stableId, s.name);
  let status;
  if (inp.queued.has(s.stableId) && !r) status = t('v17.input.reading');
  else if (r && r.error) status = inpErrorText(r.error);
  else if (r && r.current) status = t('v17.input.current', { name: inpSourceName(r.current) });
  else if (r) status = t('v17.input.unknown');
  else status = excluded ? t('v17.input.notScanned') : t('v17.input.notRead');
  const previous = s.previous !== null && s.previous !== undefined ? s.previous : r && !r.error ? r.previous : null;
  const options = inpChoices(s, r).map((c) => '<option value="' + esc(c.value) + '">' + esc(c.label) + '</option>').join('');
  return '<div class="card inp-card" data-inp="' + esc(s.stableId) + '"><div class="inp-head"><h2>' + esc(label) + '</h2>' +
    '<span class="pill">' + esc(status) + '</span></div><div class="inp-row">' +
    '<select data-inp-choice aria-label="' + esc(t('v17.input.choose')) + '">' + options + '</select>' +
    '<input type="text" data-inp-code value="' + esc(inp.typed[s.stableId] || '') + '" placeholder="' + esc(t('v17.input.codePlaceholder')) + '" aria-label="' +
    esc(t('v17.input.code')) + '" maxlength="4">' +
    '<button type="button" class="btn primary" data-inp-act="switch">' + esc(t('v17.input.switch')) + '</button>' +
    '<button type="button" class="btn" data-inp-act="back"' + (previous ? '' : ' disabled') + '>' +
    esc(previous ? t('v17.input.backTo', { name: inpSourceName(previous) }) : t('v17.input.back')) + '</button>' +
    '<button type="button" class="btn ghost" data-inp-act="read">' + esc(t('v17.input.readAgain')) + '</button></div>' +
    '<label class="inp-noscan"><input type="checkbox" data-inp-noscan' + (excluded ? ' checked' : '') + '> ' +
    esc(t('v17.input.noScan')) + '</label></div>';
}

function inpPresetList() {
  const presets = inpPresets();
  const rows = presets.length ? presets.map((p) => '<div class="item" data-inp-preset="' + esc(p.id) + '"><div class="grow"><div class="t">' +
    esc(p.name) + '</div><div class="s">' + esc(monKeyName(p.monitor, p.monitor) + ' · ' + inpSourceName(p.value) +
    (p.hotkey ? ' · ' + p.hotkey : '')) + '</div></div><button type="button" class="btn sm" data-inp-act="run">' +
    esc(t('v17.input.run')) + '</button><button type="button" class="btn sm" data-inp-act="rename">' + esc(t('v17.input.rename')) +
    '</button><button type="button" class="btn sm ghost" data-inp-act="delete">' + esc(t('common.delete')) + '</button></div>').join('')
    : '<div class="empty">' + esc(t('v17.input.noPresets')) + '</div>';
  const f = inp.form;
  const monitors = (inp.state ? inp.state.monitors : []).map((s) => '<option value="' + esc(s.stableId) + '"' +
    (f.monitor === s.stableId ? ' selected' : '') + '>' +
    esc(s.index + '. ' + monKeyName(s.stableId, s.name)) + '</option>').join('');
  return '<div class="card inp-presets"><h2>' + esc(t('v17.input.presets')) + '</h2><div class="list">' + rows + '</div>' +
    '<div class="inp-form"><select data-inp-new="monitor" aria-label="' + esc(t('common.monitor')) + '">' + monitors + '</select>' +
    '<input type="text" data-inp-new="name" maxlength="64" value="' + esc(f.name || '') + '" placeholder="' + esc(t('common.name')) + '" aria-label="' + esc(t('common.name')) + '">' +
    '<input type="text" data-inp-new="code" maxlength="4" value="' + esc(f.code || '') + '" placeholder="' + esc(t('v17.input.codePlaceholder')) + '" aria-label="' + esc(t('v17.input.code')) + '">' +
    '<input type="text" data-inp-new="hotkey" value="' + esc(f.hotkey || '') + '" placeholder="' + esc(t('v17.input.hotkey')) + '" aria-label="' + esc(t('v17.input.hotkey')) + '">' +
    '<button type="button" class="btn" data-inp-act="add">' + esc(t('common.add')) + '</button></div></div>';
}

PAGES.input = function () {
  if (liveOnly()) return head('v17.input.title', t('v17.input.subtitle')) + emptyCard(t('common.windowsOnly'));
  if (!inp.state && !inp.loading) setTimeout(inpLoadState, 0);
  if (!inp.state) return head('v17.input.title', t('v17.input.subtitle')) + emptyCard(t('v17.input.loading'));
  const cards = inp.state.monitors.length ? inp.state.monitors.map(inpMonitorCard).join('') : emptyCard(t('v16.loadFailed'));
  return head('v17.input.title', t('v17.input.subtitle')) + cards + inpPresetList() +
    '<p class="sub inp-note">' + esc(t('v17.input.note')) + '</p>';
};

function inpHotkeyTaken(hotkey, exceptId) {
  const k = String(hotkey).trim().toLowerCase();
  if (!k || !state.settings) return false;
  const same = (h) => String(h || '').trim().toLowerCase() === k;
  if (Object.values(state.settings.hotkeys || {}).some(same)) return true;
  if ((state.settings.windowProfiles || []).some((p) => same(p.hotkey))) return true;
  return inpPresets().some((p) => p.id !== exceptId && same(p.hotkey));
}

function inpNewId() {
  const uuid = window.crypto && crypto.randomUUID ? crypto.randomUUID() : Math.random().toString(16).slice(2) + '00000000';
  return 'in-' + uuid.slice(0, 8);
}

async function inpAddPreset(card) {
  const monitor = card.querySelector('[data-inp-new="monitor"]').value;
  const name = card.querySelector('[data-inp-new="name"]').value.trim();
  const value = inpParseCode(card.querySelector('[data-inp-new="code"]').value);
  const hotkey = card.querySelector('[data-inp-new="hotkey"]').value.trim();
  if (!monitor) return;
  if (!name || [...name].length > 64) return toast(t('v17.input.badName'), true);
  if (value === null) return toast(t('v17.input.badCode'), true);
  const same = inpPresets().find((p) => p.monitor === monitor && p.name.toLowerCase() === name.toLowerCase());
  if (hotkey && inpHotkeyTaken(hotkey, same && same.id)) return toast(t('v17.input.hotkeyTaken'), true);
  if (same) {
    const ok = await modal({ text: t('v17.input.overwrite', { name: same.name }), ok: t('common.save') });
    if (!ok) return;
    same.value = value;
    if (hotkey) same.hotkey = hotkey;
  } else {
    if (inpPresets().length >= INP_MAX_PRESETS) return toast(t('v17.input.tooMany', { n: INP_MAX_PRESETS }), true);
    state.settings.inputPresets = inpPresets().concat([{ id: inpNewId(), monitor, name, value, hotkey }]);
  }
  inp.form = { monitor };
  await saveSettingsNow(t('common.saved')).catch(() => {});
  render();
}

async function inpRenamePreset(id) {
  const p = inpPresets().find((x) => x.id === id);
  if (!p) return;
  const name = await askName(p.name);
  if (name === null || name === undefined) return;
  const trimmed = String(name).trim();
  if (!trimmed || [...trimmed].length > 64) return toast(t('v17.input.badName'), true);
  if (inpPresets().some((x) => x.id !== id && x.monitor === p.monitor && x.name.toLowerCase() === trimmed.toLowerCase())) {
    return toast(t('v17.input.nameTaken'), true);
  }
  p.name = trimmed;
  await saveSettingsNow(t('common.saved')).catch(() => {});
  render();
}

async function inpDeletePreset(id) {
  const p = inpPresets().find((x) => x.id === id);
  if (!p || !(await askDelete(p.name))) return;
  state.settings.inputPresets = inpPresets().filter((x) => x.id !== id);
  await saveSettingsNow(t('common.saved')).catch(() => {});
  render();
}

// Every switch asks first; the answer's event reloads the page.
async function inpSwitch(card) {
  const stableId = card.dataset.inp;
  const typed = card.querySelector('[data-inp-code]').value;
  const value = typed.trim() ? inpParseCode(typed) : Number(card.querySelector('[data-inp-choice]').value);
  if (value === null || !value) return toast(t('v17.input.badCode'), true);
  const s = inp.state.monitors.find((x) => x.stableId === stableId);
  const ok = await modal({ text: t('v17.input.confirm', { monitor: s ? s.index + '. ' + monKeyName(s.stableId, s.name) : stableId,
    name: inpSourceName(value) }), ok: t('v17.input.switch') });
  if (!ok) return;
  try {
    await invoke('input_set', { monitor: stableId, value });
    delete inp.typed[stableId];
  } catch (e) {
    toast(inpErrorText(errorOf(e).message), true);
  }
}

async function inpRevert(stableId) {
  try {
    await invoke('input_revert', { monitor: stableId });
  } catch (e) {
    toast(inpErrorText(errorOf(e).message), true);
  }
}

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'input') return;
  const btn = ev.target.closest('[data-inp-act]');
  if (!btn || !btn.closest('#main')) return;
  const card = btn.closest('[data-inp]');
  const preset = btn.closest('[data-inp-preset]');
  switch (btn.dataset.inpAct) {
    case 'switch': return inpSwitch(card);
    case 'back': return inpRevert(card.dataset.inp);
    case 'read':
      delete inp.reads[card.dataset.inp];
      inpQueue(card.dataset.inp);
      return render();
    case 'add': return inpAddPreset(btn.closest('.inp-presets'));
    case 'rename': return inpRenamePreset(preset.dataset.inpPreset);
    case 'delete': return inpDeletePreset(preset.dataset.inpPreset);
    case 'run':
      try {
        await invoke('input_run_preset', { id: preset.dataset.inpPreset });
      } catch (e) {
        toast(inpErrorText(errorOf(e).message), true);
      }
      return undefined;
    default: return undefined;
  }
}));

// What is typed survives the page being drawn again (a switch elsewhere, a settings save).
document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (state.page !== 'input' || !el || !el.dataset) return;
  if (el.dataset.inpNew) inp.form[el.dataset.inpNew] = el.value;
  else if (el.dataset.inpCode !== undefined) inp.typed[el.closest('[data-inp]').dataset.inp] = el.value;
});

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (state.page === 'input' && el && el.dataset && el.dataset.inpNew === 'monitor') inp.form.monitor = el.value;
  if (state.page !== 'input' || !el || !el.matches || !el.matches('[data-inp-noscan]') || !state.settings) return;
  const stableId = el.closest('[data-inp]').dataset.inp;
  const list = inpNoScan().filter((x) => x !== stableId);
  if (el.checked) list.push(stableId);
  state.settings.inputNoScan = list;
  saveSettingsSoon();
  if (!el.checked) inpScan();
});

// A switch from anywhere: a notice with the way back, then the page's state again.
listen('input-switched', (e) => {
  const p = e.payload || {};
  const m = state.monitors.find((x) => x.stableId === p.stableId);
  const name = m ? monLabel(m) : p.id;
  if (p.previous !== null && p.previous !== undefined && p.previous !== p.value) {
    toast(t('v17.input.switched', { monitor: name, name: inpSourceName(p.value) }), false,
      { label: t('v17.input.backTo', { name: inpSourceName(p.previous) }), run: () => inpRevert(p.stableId) });
  } else {
    toast(t('v17.input.switched', { monitor: name, name: inpSourceName(p.value) }));
  }
  if (inp.reads[p.stableId] && !inp.reads[p.stableId].error) inp.reads[p.stableId].current = p.value;
  inpLoadState();
});

listen('monitors-changed', () => {
  inp.reads = {};
  if (state.page === 'input' || state.page === 'monitors') inpLoadState();
});

// The state is fetched when the input page or the monitors page opens.
window.addEventListener('hashchange', () => {
  if (location.hash === '#input' || location.hash === '#monitors') inpLoadState();
});
