// The triggers page: the trigger rules (when something happens, do one action) and, below them, the
// condition rules (when all these conditions hold, do one of three things) with their state now as the
// program evaluates it. Every change goes through the debounced settings save; deletions offer undo.
'use strict';

const RULE_TRIGGERS = ['monitorConnected', 'monitorDisconnected', 'appFocused', 'appStarted', 'startup'];
// Actions scripts add (applyScene, setInputSource): [id, value kind].
const RULE_EXTRA_ACTIONS = [];
const CR14_KINDS = ['time', 'power', 'wifi', 'display', 'unlock'];
const CR14_ACTIONS = ['restoreWindowLayout', 'applyDisplayProfile', 'applyScene'];
const CR14_MAX_CONDITIONS = 8;
const cr14 = { status: null, loading: false, timer: 0, reload: 0 };

function ruleActions() {
  const named = [].concat(ACTION_GROUPS.move, ACTION_GROUPS.snap, ['identifyMonitors', 'toggleMonitorOff',
    'toggleFocusFade', 'blackoutOthers', 'brightnessUp', 'brightnessDown', 'nextWallpaper', 'cursorNextMonitor', 'cursorLock']);
  return ['applyDisplayProfile', 'restoreWindowLayout', 'moveToMonitor', 'setBrightness', 'applyZoneLayout']
    .concat(named, ['setInputSource', 'applyScene']);
}

function r14Uuid() {
  if (window.crypto && typeof crypto.randomUUID === 'function') return crypto.randomUUID();
  return String(Date.now());
}

function r14Settings() { return state.settings || {}; }
function r14Rules() { return r14Settings().rules || (state.settings.rules = []); }
function r14Conds() { return r14Settings().conditionRules || (state.settings.conditionRules = []); }
function r14Names(list) { return (list || []).map((p) => p.name); }

function r14Options(values, selected, labelOf) {
  return values.map((v) => '<option value="' + esc(v) + '"' + (v === selected ? ' selected' : '') + '>' +
    esc(labelOf ? labelOf(v) : v) + '</option>').join('');
}

function r14ActionLabel(a) {
  const key = 'rules.a.' + a;
  const text = t(key);
  return text === key ? actLabel(a) : text;
}

// The first value of an action's list, for a new or changed action.
function r14FirstArg(action) {
  const s = r14Settings();
  if (action === 'applyDisplayProfile') return (s.displayProfiles && s.displayProfiles[0] && s.displayProfiles[0].name) || '';
  if (action === 'restoreWindowLayout') return (s.windowProfiles && s.windowProfiles[0] && s.windowProfiles[0].name) || '';
  if (action === 'applyScene') return (s.scenes && s.scenes[0] && s.scenes[0].id) || '';
  if (action === 'setInputSource') return (s.inputPresets && s.inputPresets[0] && s.inputPresets[0].id) || '';
  return '';
}

// The value of a brightness entry: rounded, clamped to 0..100, "50" when empty or not a number.
function r14Brightness(text) {
  const n = Number(String(text).trim());
  if (String(text).trim() === '' || !Number.isFinite(n)) return '50';
  return String(Math.min(100, Math.max(0, Math.round(n))));
}

function r14ArgField(rule, i) {
  const s = r14Settings();
  const a = rule.action;
  const sel = (values, labelOf, emptyText) => values.length
    ? '<select data-r14-arg="' + i + '">' + r14Options(values, rule.arg, labelOf) + '</select>'
    : '<span class="sub">' + esc(emptyText) + '</span>';
  if (a === 'applyDisplayProfile') return sel(r14Names(s.displayProfiles), null, t('r14.noProfiles'));
  if (a === 'restoreWindowLayout') return sel(r14Names(s.windowProfiles), null, t('r14.noProfiles'));
  if (a === 'applyZoneLayout') return sel((s.zoneLayouts || []).map((z) => z.id), (id) => {
    const z = (s.zoneLayouts || []).find((x) => x.id === id);
    return z ? zoneName(z) : id;
  }, t('r14.noProfiles'));
  if (a === 'moveToMonitor') return sel(state.monitors.map((m) => String(m.index)), (n) => {
    const m = state.monitors.find((x) => String(x.index) === n);
    return m ? monLabel(m) : n;
  }, t('r14.noProfiles'));
  if (a === 'setInputSource') return sel((s.inputPresets || []).map((p) => p.id), (id) => {
    const p = (s.inputPresets || []).find((x) => x.id === id);
    const m = p && state.monitors.find((x) => x.stableId === p.monitor);
    return p ? (m ? monName(m) : t('r14.notConnected')) + ': ' + p.name : id;
  }, t('r14.noPresets'));
  if (a === 'applyScene') return sel((s.scenes || []).map((x) => x.id), (id) => {
    const sc = (s.scenes || []).find((x) => x.id === id);
    return sc ? sc.name : id;
  }, t('r14.noScenes'));
  if (a === 'setBrightness') return '<input type="number" min="0" max="100" step="1" value="' + esc(rule.arg || '') +
    '" data-r14-bri="' + i + '" aria-label="' + esc(t('r14.brightness')) + '">';
  return '';
}

function r14TriggerRow(rule, i) {
  const needsApp = rule.trigger === 'appFocused' || rule.trigger === 'appStarted';
  return '<div class="item r14-rule" data-filter-text="' + esc(normText(t('r14.t.' + rule.trigger) + ' ' + r14ActionLabel(rule.action))) + '">' +
    '<label class="switch"><input type="checkbox" data-r14-on="' + i + '"' + (rule.enabled ? ' checked' : '') +
    ' aria-label="' + esc(t('r14.enabled')) + '"><span class="track"></span></label>' +
    '<div class="grow row wrap"><span>' + esc(t('r14.when')) + '</span><select data-r14-trigger="' + i + '">' +
    r14Options(RULE_TRIGGERS, rule.trigger, (v) => t('r14.t.' + v)) + '</select>' +
    (needsApp ? '<input type="text" data-r14-exe="' + i + '" value="' + esc(rule.exe || '') + '" placeholder="' +
      esc(t('r14.app')) + '"><button type="button" class="btn" data-r14-pick="' + i + '">' + esc(t('r14.pick')) + '</button>' : '') +
    '<span>' + esc(t('r14.do')) + '</span><select data-r14-action="' + i + '">' +
    r14Options(ruleActions(), rule.action, r14ActionLabel) + '</select>' + r14ArgField(rule, i) + '</div>' +
    '<button type="button" class="btn icon ghost" data-r14-del="' + i + '" aria-label="' + esc(t('common.delete')) +
    '"><span class="i i-trash" aria-hidden="true"></span></button></div>';
}

// ---- condition rules ----

function cr14NewCondition(kind) {
  if (kind === 'time') return { kind, from: '09:00', to: '18:00', days: [1, 2, 3, 4, 5] };
  if (kind === 'power') return { kind, power: 'battery' };
  if (kind === 'wifi') return { kind, ssid: '' };
  if (kind === 'display') return { kind, monitors: Math.max(1, state.monitors.length), fingerprint: '' };
  return { kind: 'unlock' };
}

function cr14StatusOf(id) {
  return cr14.status && Array.isArray(cr14.status.rules) ? cr14.status.rules.find((r) => r.id === id) : null;
}

function cr14Dot(rule, j) {
  const c = rule.conditions[j];
  if (c.kind === 'unlock') return '<span class="cr-dot event" data-cr-dot="' + esc(rule.id) + ':' + j + '" title="' + esc(t('r14.c.event')) + '"></span>';
  const st = cr14StatusOf(rule.id);
  const v = st && Array.isArray(st.conditions) ? st.conditions[j] : null;
  return '<span class="cr-dot ' + (v === true ? 'on' : v === false ? 'off' : '') + '" data-cr-dot="' + esc(rule.id) + ':' + j + '"></span>';
}

function cr14Pill(rule) {
  const st = cr14StatusOf(rule.id);
  const now = !!(st && st.now);
  return '<span class="pill ' + (now ? 'ok' : '') + '" data-cr-pill="' + esc(rule.id) + '">' + esc(t(now ? 'r14.c.trueNow' : 'r14.c.notTrueNow')) + '</span>';
}

function cr14NowBar() {
  const s = cr14.status;
  if (!s) return '<div class="cr-now" data-cr-now="1"></div>';
  const power = s.power === 'ac' ? t('r14.c.pluggedIn') : s.power === 'battery' ? t('r14.c.onBattery') : t('r14.c.powerUnknown');
  let wifi = '';
  if (s.wifi === 'connected') wifi = '<span>' + esc(t('r14.c.wifiOn')) + '</span>';
  else if (s.wifi === 'notConnected') wifi = '<span>' + esc(t('r14.c.wifiOff')) + '</span>';
  else if (s.wifi === 'denied' || s.wifi === 'unavailable') wifi = '<span class="warn">' + esc(t('r14.c.wifiDenied')) + '</span>';
  return '<div class="cr-now row wrap" data-cr-now="1"><b>' + esc(t('r14.c.now')) + '</b><span>' + esc(power) + '</span><span>' +
    esc(t('r14.c.monitorsOn', { count: s.monitors })) + '</span>' + wifi + '</div>';
}

const CR14_DAYS = [1, 2, 3, 4, 5, 6, 0];

function cr14Fields(rule, i, j) {
  const c = rule.conditions[j];
  const at = i + ':' + j;
  if (c.kind === 'time') {
    return '<label>' + esc(t('r14.c.from')) + ' <input type="text" size="5" data-cr-from="' + at + '" value="' + esc(c.from) + '"></label>' +
      '<label>' + esc(t('r14.c.to')) + ' <input type="text" size="5" data-cr-to="' + at + '" value="' + esc(c.to) + '"></label>' +
      '<span class="row">' + CR14_DAYS.map((d) => '<button type="button" class="btn day' + ((c.days || []).includes(d) ? ' on' : '') +
        '" aria-pressed="' + ((c.days || []).includes(d) ? 'true' : 'false') + '" data-cr-day="' + at + ':' + d + '">' +
        esc(t('r14.day.' + d)) + '</button>').join('') + '</span><span class="sub">' + esc(t('r14.c.everyDay')) + '</span>';
  }
  if (c.kind === 'power') {
    return '<select data-cr-power="' + at + '">' + r14Options(['ac', 'battery'], c.power, (v) => t(v === 'ac' ? 'r14.c.pluggedIn' : 'r14.c.onBattery')) + '</select>';
  }
  if (c.kind === 'wifi') {
    return '<input type="text" maxlength="32" data-cr-ssid="' + at + '" value="' + esc(c.ssid) + '"><span class="sub">' + esc(t('r14.c.wifiHint')) + '</span>';
  }
  if (c.kind === 'display') {
    const cur = cr14.status && cr14.status.fingerprint;
    const bySetup = !!c.fingerprint;
    return '<select data-cr-dmode="' + at + '">' + r14Options(['count', 'setup'], bySetup ? 'setup' : 'count',
      (v) => t(v === 'count' ? 'r14.c.count' : 'r14.c.setup')) + '</select>' +
      (bySetup
        ? '<span class="kbd">' + esc(c.fingerprint.slice(0, 8)) + '…</span>' + (cur && cur === c.fingerprint ? '<span class="pill ok">' + esc(t('r14.c.connectedNow')) + '</span>' : '') +
          '<button type="button" class="btn" data-cr-usecur="' + at + '">' + esc(t('r14.c.useCurrent')) + '</button>'
        : '<input type="number" min="1" max="16" step="1" data-cr-count="' + at + '" value="' + esc(c.monitors || 1) + '">');
  }
  return '<span class="sub">' + esc(t('r14.c.unlockHint')) + '</span>';
}

function cr14ArgField(rule, i) {
  const s = r14Settings();
  let values = [];
  let labelOf = null;
  if (rule.action === 'applyScene') {
    values = (s.scenes || []).map((x) => x.id);
    labelOf = (id) => ((s.scenes || []).find((x) => x.id === id) || { name: id }).name;
  } else if (rule.action === 'applyDisplayProfile') values = r14Names(s.displayProfiles);
  else values = r14Names(s.windowProfiles);
  if (!values.length) return '<span class="sub">' + esc(t('r14.c.saveFirst')) + '</span>';
  return '<select data-cr-arg="' + i + '">' + r14Options(values, rule.arg, labelOf) + '</select>';
}

function cr14Rule(rule, i) {
  const conds = rule.conditions.map((c, j) => '<div class="item cr-cond">' + cr14Dot(rule, j) +
    '<select data-cr-kind="' + i + ':' + j + '">' + r14Options(CR14_KINDS, c.kind, (k) => t('r14.k.' + k)) + '</select>' +
    '<div class="grow row wrap">' + cr14Fields(rule, i, j) + '</div><button type="button" class="btn icon ghost" data-cr-rmcond="' + i + ':' + j +
    '" aria-label="' + esc(t('common.delete')) + '"><span class="i i-x" aria-hidden="true"></span></button></div>').join('');
  return '<div class="card cr-rule" data-cr-rule="' + esc(rule.id) + '"><div class="row">' +
    '<label class="switch"><input type="checkbox" data-cr-on="' + i + '"' + (rule.enabled ? ' checked' : '') + ' aria-label="' +
    esc(t('r14.enabled')) + '"><span class="track"></span></label>' +
    '<input type="text" maxlength="64" data-cr-name="' + i + '" value="' + esc(rule.name) + '" placeholder="' + esc(t('r14.c.name')) + '">' +
    cr14Pill(rule) + '<button type="button" class="btn icon ghost" data-cr-del="' + i + '" aria-label="' + esc(t('common.delete')) +
    '"><span class="i i-trash" aria-hidden="true"></span></button></div><p class="sub">' + esc(t('r14.c.whenAll')) + '</p>' +
    '<div class="list">' + conds + '</div>' +
    (rule.conditions.length < CR14_MAX_CONDITIONS ? '<button type="button" class="btn" data-cr-addcond="' + i + '">' + esc(t('r14.c.addCondition')) + '</button>' : '') +
    '<div class="row"><span>' + esc(t('r14.c.then')) + '</span><select data-cr-action="' + i + '">' +
    r14Options(CR14_ACTIONS, rule.action, r14ActionLabel) + '</select>' + cr14ArgField(rule, i) + '</div></div>';
}

function cr14Card() {
  const list = r14Conds();
  return '<div class="card"><h2>' + esc(t('r14.c.title')) + '</h2><p class="sub">' + esc(t('r14.c.intro')) + '</p>' +
    '<div class="row"><button type="button" class="btn" data-cr-add="1">' + esc(t('r14.c.add')) + '</button></div>' + cr14NowBar() +
    (list.length ? list.map(cr14Rule).join('') : '<div class="empty">' + esc(t('r14.c.empty')) + '</div>') + '</div>';
}

// ---- loading and saving ----

async function cr14Load() {
  if (!window.TessalyBridge || cr14.loading) return;
  cr14.loading = true;
  try {
    const s = await invoke('condition_status', {});
    if (s && typeof s === 'object') cr14.status = s;
  } catch (e) { /* the previous state stays */ } finally {
    cr14.loading = false;
  }
  cr14Refresh();
}

// Only the dots, pills and the "Now:" bar, so that a field being typed is not redrawn.
function cr14Refresh() {
  const main = $('#main');
  if (!main || currentPageId() !== 'rules') return;
  const bar = main.querySelector('[data-cr-now]');
  if (bar) bar.outerHTML = cr14NowBar();
  r14Conds().forEach((rule) => {
    const pill = main.querySelector('[data-cr-pill="' + CSS.escape(rule.id) + '"]');
    if (pill) pill.outerHTML = cr14Pill(rule);
    rule.conditions.forEach((c, j) => {
      const dot = main.querySelector('[data-cr-dot="' + CSS.escape(rule.id + ':' + j) + '"]');
      if (dot) dot.outerHTML = cr14Dot(rule, j);
    });
  });
}

// Held back while a Wi-Fi condition has no name: the program would drop the condition being typed.
function r14Save() {
  const waiting = r14Conds().some((r) => r.conditions.some((c) => c.kind === 'wifi' && !String(c.ssid || '').trim()));
  if (waiting) {
    clearTimeout(saveTimer);
    saveTimer = 0;
    savePending = false;
    return;
  }
  saveSettingsSoon();
  clearTimeout(cr14.reload);
  cr14.reload = setTimeout(cr14Load, 900);
}

PAGES.rules = function () {
  if (!state.settings) return head('rules.title', t('rules.subtitle')) + emptyCard(liveOnly() ? t('common.windowsOnly') : t('v16.loadFailed'));
  const rules = r14Rules();
  const list = rules.length
    ? (rules.length > 3 ? filterBox('r14', t('r14.filter')) : '') + '<div class="list" data-filter="r14">' + rules.map(r14TriggerRow).join('') + '</div>'
    : '<div class="empty">' + esc(t('r14.empty')) + '</div>';
  return head('rules.title', t('rules.subtitle'), '<button type="button" class="btn primary" data-r14-add="1">' + esc(t('r14.add')) + '</button>') +
    '<div class="card">' + list + '</div>' + cr14Card();
};

afterRender.push(function (main, id) {
  if (id !== 'rules' || !window.TessalyBridge) return;
  clearTimeout(cr14.timer);
  cr14.timer = setTimeout(cr14Load, cr14.status ? 30000 : 0);
});

function r14At(text) { return String(text).split(':').map(Number); }

function r14Delete(list, index, lane, message) {
  const item = list[index];
  const token = Fix18Undo.remember(lane, list, index);
  list.splice(index, 1);
  r14Save();
  render();
  deletedToast(message, () => {
    // A save's answer may have replaced the settings since: the item goes back into the list they hold now.
    Fix18Undo.restore(token, lane === 'rules' ? r14Rules() : r14Conds(), item);
    r14Save();
    render();
  });
}

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!state.settings || !el.closest || !el.closest('#main')) return;
  const d = el.dataset;
  const rules = r14Rules();
  const conds = r14Conds();
  if (d.r14On) rules[+d.r14On].enabled = el.checked;
  else if (d.r14Trigger) {
    const r = rules[+d.r14Trigger];
    r.trigger = el.value;
    delete r.arg;
    if (r.trigger !== 'appFocused' && r.trigger !== 'appStarted') delete r.exe;
    if (r.action === 'setInputSource' || r.action === 'applyScene') r.arg = r14FirstArg(r.action);
  } else if (d.r14Action) {
    const r = rules[+d.r14Action];
    r.action = el.value;
    delete r.arg;
    if (r.action === 'setInputSource' || r.action === 'applyScene' || r.action === 'applyDisplayProfile' || r.action === 'restoreWindowLayout') {
      const first = r14FirstArg(r.action);
      if (first) r.arg = first;
    }
  } else if (d.r14Arg) rules[+d.r14Arg].arg = el.value;
  else if (d.r14Bri) {
    rules[+d.r14Bri].arg = r14Brightness(el.value);
    el.value = rules[+d.r14Bri].arg;
  } else if (d.r14Exe) rules[+d.r14Exe].exe = el.value.trim().toLowerCase();
  else if (d.crOn) conds[+d.crOn].enabled = el.checked;
  else if (d.crKind) {
    const [i, j] = r14At(d.crKind);
    conds[i].conditions[j] = cr14NewCondition(el.value);
  } else if (d.crPower) {
    const [i, j] = r14At(d.crPower);
    conds[i].conditions[j].power = el.value;
  } else if (d.crDmode) {
    const [i, j] = r14At(d.crDmode);
    const c = conds[i].conditions[j];
    if (el.value === 'setup' && cr14.status && cr14.status.fingerprint) {
      c.fingerprint = cr14.status.fingerprint;
      c.monitors = 0;
    } else if (el.value === 'count') {
      c.fingerprint = '';
      c.monitors = Math.max(1, c.monitors || state.monitors.length);
    }
  } else if (d.crCount) {
    const [i, j] = r14At(d.crCount);
    const n = Math.round(Number(el.value));
    conds[i].conditions[j].monitors = Number.isFinite(n) ? Math.min(16, Math.max(1, n)) : 1;
  } else if (d.crAction) {
    const r = conds[+d.crAction];
    r.action = el.value;
    r.arg = r14FirstArg(r.action);
  } else if (d.crArg) conds[+d.crArg].arg = el.value;
  else return;
  r14Save();
  render();
});

document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (!state.settings || !el.closest || !el.closest('#main')) return;
  const d = el.dataset;
  const conds = r14Conds();
  if (d.crName) conds[+d.crName].name = el.value.trim().slice(0, 64);
  else if (d.crSsid) {
    const [i, j] = r14At(d.crSsid);
    conds[i].conditions[j].ssid = el.value.trim().slice(0, 32);
  } else if (d.crFrom || d.crTo) {
    const [i, j] = r14At(d.crFrom || d.crTo);
    if (!/^[0-9]{1,2}:[0-9]{2}$/.test(el.value.trim())) return;
    conds[i].conditions[j][d.crFrom ? 'from' : 'to'] = el.value.trim();
  } else return;
  r14Save();
});

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('[data-r14-add],[data-r14-del],[data-r14-pick],[data-cr-add],[data-cr-del],[data-cr-addcond],[data-cr-rmcond],[data-cr-day],[data-cr-usecur]');
  if (!el || !state.settings) return;
  const d = el.dataset;
  const rules = r14Rules();
  const conds = r14Conds();
  if (d.r14Add) {
    rules.push({ id: r14Uuid(), enabled: true, trigger: 'monitorConnected', action: 'applyDisplayProfile', arg: r14FirstArg('applyDisplayProfile') });
  } else if (d.r14Del) return r14Delete(rules, +d.r14Del, 'rules', t('r14.deleted'));
  else if (d.r14Pick) {
    const exe = typeof apPick === 'function' ? await apPick(t('r14.pick')) : null;
    if (!exe) return;
    rules[+d.r14Pick].exe = String(exe).trim().toLowerCase();
  } else if (d.crAdd) {
    const wp = (r14Settings().windowProfiles || [])[0];
    const dp = (r14Settings().displayProfiles || [])[0];
    conds.push({ id: 'cond-' + r14Uuid().slice(0, 12), enabled: true, name: '', conditions: [cr14NewCondition('power')],
      action: wp ? 'restoreWindowLayout' : 'applyDisplayProfile', arg: wp ? wp.name : dp ? dp.name : '' });
  } else if (d.crDel) {
    const r = conds[+d.crDel];
    return r14Delete(conds, +d.crDel, 'conditionRules', t('r14.c.deleted', { name: r.name || t('r14.c.title') }));
  } else if (d.crAddcond) {
    const r = conds[+d.crAddcond];
    if (r.conditions.length >= CR14_MAX_CONDITIONS) return;
    const kind = CR14_KINDS.find((k) => !r.conditions.some((c) => c.kind === k)) || 'time';
    r.conditions.push(cr14NewCondition(kind));
  } else if (d.crRmcond) {
    const [i, j] = r14At(d.crRmcond);
    const r = conds[i];
    // A rule without conditions cannot be stored: removing the last one deletes the rule.
    if (r.conditions.length === 1) return r14Delete(conds, i, 'conditionRules', t('r14.c.deleted', { name: r.name || t('r14.c.title') }));
    r.conditions.splice(j, 1);
  } else if (d.crDay) {
    const [i, j, day] = r14At(d.crDay);
    const c = conds[i].conditions[j];
    const days = new Set(c.days || []);
    if (days.has(day)) days.delete(day);
    else days.add(day);
    c.days = Array.from(days).sort((a, b) => a - b);
  } else if (d.crUsecur) {
    const [i, j] = r14At(d.crUsecur);
    if (!cr14.status || !cr14.status.fingerprint) return;
    conds[i].conditions[j].fingerprint = cr14.status.fingerprint;
    conds[i].conditions[j].monitors = 0;
  }
  r14Save();
  render();
}));
