// The "Monitor controls (DDC/CI)" card of the brightness page: contrast, colour mode, volume, mute and power
// of every monitor, read one monitor at a time with ddc18_read and sent with ddc18_set.
'use strict';

// Read results by stableId ({error} for a failed read), the queue of reads, and pending retries.
const ddc = { results: {}, queued: new Set(), chain: Promise.resolve(), timers: {}, retries: {} };
const DDC_SLIDER_MS = 250;
const DDC_POWER_NAMES = { 1: 'v18.ddc.power.on', 2: 'v18.ddc.power.standby', 3: 'v18.ddc.power.suspend',
  4: 'v18.ddc.power.off', 5: 'v18.ddc.power.offButton' };
const DDC_TEMPS = [4000, 5000, 6500, 7500, 8200, 9300, 10000, 11500];
const DDC_REASONS = { notListed: 'v18.ddc.reason.notListed', noAnswer: 'v18.ddc.reason.noAnswer',
  noValues: 'v18.ddc.reason.noValues', noDdc: 'v18.ddc.reason.noDdc', noCaps: 'v18.ddc.reason.noCaps' };

function ddcColorName(code) {
  if (code === 1) return 'sRGB';
  if (code === 2) return t('v18.ddc.color.native');
  if (code >= 3 && code <= 10) return DDC_TEMPS[code - 3] + ' K';
  if (code >= 11 && code <= 13) return t('v18.ddc.color.user', { n: code - 10 });
  return t('v18.ddc.color.mode', { code: '0x' + (code & 0xff).toString(16).toUpperCase().padStart(2, '0') });
}

// Queues a read of one monitor; the reads run one after the other and a monitor is never queued twice.
function ddcQueue(stableId, refresh) {
  if (ddc.queued.has(stableId)) return;
  ddc.queued.add(stableId);
  ddc.chain = ddc.chain.then(async () => {
    try {
      ddc.results[stableId] = await invoke('ddc18_read', { monitor: stableId, refresh: !!refresh });
    } catch (e) {
      ddc.results[stableId] = { error: errorOf(e).message };
    } finally {
      ddc.queued.delete(stableId);
    }
    if (state.page === 'brightness') render();
  });
}

function ddcFeature(r, name) { return (r.features || []).find((f) => f.feature === name) || {}; }

function ddcReason(f) {
  const key = f.reason && DDC_REASONS[f.reason];
  return key ? '<span class="ddc-reason">' + esc(t(key)) + '</span>' : '';
}

function ddcAttrs(r, f) {
  return ' data-ddc-mon="' + esc(r.stableId) + '" data-ddc-feature="' + esc(f.feature) + '"' + (f.supported ? '' : ' disabled');
}

function ddcSliderRow(r, name, labelKey) {
  const f = ddcFeature(r, name);
  const shown = f.percent !== null && f.percent !== undefined;
  return '<div class="ddc-control' + (f.supported ? '' : ' off') + '"><label>' + esc(t(labelKey)) + '</label>' +
    '<input type="range" min="0" max="100" step="1" value="' + esc(shown ? f.percent : 50) + '"' + ddcAttrs(r, f) +
    ' aria-label="' + esc(t(labelKey)) + '"><span class="pill" data-ddc-badge="' + esc(r.stableId + '/' + name) + '">' +
    esc(shown ? f.percent + ' %' : '–') + '</span>' + ddcReason(f) + '</div>';
}

function ddcColorRow(r) {
  const f = ddcFeature(r, 'colorPreset');
  const values = (f.values || []).slice();
  if (f.value !== null && f.value !== undefined && !values.includes(f.value)) values.push(f.value);
  const options = values.map((v) => '<option value="' + esc(v) + '"' + (v === f.value ? ' selected' : '') + '>' +
    esc(ddcColorName(v)) + '</option>').join('');
  return '<div class="ddc-control' + (f.supported ? '' : ' off') + '"><label>' + esc(t('v18.ddc.color')) + '</label>' +
    '<select' + ddcAttrs(r, f) + ' aria-label="' + esc(t('v18.ddc.color')) + '">' + options + '</select>' + ddcReason(f) + '</div>';
}

function ddcMuteRow(r) {
  const f = ddcFeature(r, 'mute');
  return '<div class="ddc-control' + (f.supported ? '' : ' off') + '"><label>' + esc(t('v18.ddc.mute')) + '</label>' +
    '<label class="switch"><input type="checkbox"' + ddcAttrs(r, f) + (f.value === 1 ? ' checked' : '') + ' aria-label="' +
    esc(t('v18.ddc.mute')) + '"><span class="track"></span></label>' + ddcReason(f) + '</div>';
}

function ddcPowerRow(r) {
  const f = ddcFeature(r, 'power');
  let values = (f.values || []).filter((v) => v >= 1 && v <= 5);
  if (!values.length) values = [1];
  return '<div class="ddc-control' + (f.supported ? '' : ' off') + '"><label>' + esc(t('v18.ddc.power')) + '</label><div class="row">' +
    values.map((v) => '<button type="button" class="btn ddc-power' + (v === f.value ? ' pressed' : '') + '" aria-pressed="' +
      (v === f.value) + '" data-ddc-power="' + esc(v) + '"' + ddcAttrs(r, f) + '>' + esc(t(DDC_POWER_NAMES[v])) + '</button>').join('') +
    '</div>' + ddcReason(f) + '</div>';
}

function ddcMonitorSection(m) {
  const r = ddc.results[m.stableId];
  const title = '<div class="ddc-head"><h3>' + esc(monLabel(m)) + '</h3><button type="button" class="btn sm" data-ddc-reread="' +
    esc(m.stableId) + '">' + esc(t('v18.ddc.readAgain')) + '</button></div>';
  if (!r) return '<div class="ddc-monitor">' + title + '<p class="sub">' + esc(t('v18.ddc.reading')) + '</p></div>';
  if (r.error) return '<div class="ddc-monitor">' + title + '<p class="ddc-error">' + esc(r.error) + '</p></div>';
  if (!r.ddc) return '<div class="ddc-monitor">' + title + '<p class="sub">' + esc(t('v18.ddc.noDdc')) + '</p></div>';
  return '<div class="ddc-monitor">' + title + ddcSliderRow(r, 'contrast', 'v18.ddc.contrast') + ddcColorRow(r) +
    ddcSliderRow(r, 'volume', 'v18.ddc.volume') + ddcMuteRow(r) + ddcPowerRow(r) + '</div>';
}

function ddcCard() {
  for (const m of state.monitors) if (m.stableId && !ddc.results[m.stableId]) ddcQueue(m.stableId, false);
  if (!state.monitors.length) return '';
  return '<div class="card ddc-card"><h2>' + esc(t('v18.ddc.title')) + '</h2>' + state.monitors.map(ddcMonitorSection).join('') +
    '<p class="sub ddc-note">' + esc(t('v18.ddc.note')) + '</p></div>';
}
// The card goes after the monitor cards and before the brightness-schedule card.
const ddcBrightnessPage = PAGES.brightness;
PAGES.brightness = function () {
  const markup = ddcBrightnessPage();
  if (liveOnly()) return markup;
  const at = markup.indexOf('<div class="card bri-schedule');
  return at < 0 ? markup + ddcCard() : markup.slice(0, at) + ddcCard() + markup.slice(at);
};

function ddcMonitorName(stableId) {
  const m = state.monitors.find((x) => x.stableId === stableId);
  return m ? monLabel(m) : stableId;
}

// Records what was sent in the page's own copy.
function ddcRecord(stableId, feature, value) {
  const r = ddc.results[stableId];
  const f = r && !r.error ? ddcFeature(r, feature) : null;
  if (!f || !f.feature) return;
  if (feature === 'contrast' || feature === 'volume') f.percent = value;
  else if (feature === 'mute') f.value = value === 1 ? 1 : 2;
  else f.value = value;
}

const DDC_GAP = /^Wait (\d+) s before changing this monitor again$/;

async function ddcSend(stableId, feature, value, confirmed) {
  try {
    await invoke('ddc18_set', { monitor: stableId, feature, value, confirmed: !!confirmed });
    ddcRecord(stableId, feature, value);
    if (feature === 'colorPreset' || feature === 'power') toast(t('v18.ddc.sent', { monitor: ddcMonitorName(stableId) }));
    if (feature !== 'contrast' && feature !== 'volume' && state.page === 'brightness') render();
  } catch (e) {
    const message = errorOf(e).message;
    const gap = message.match(DDC_GAP);
    const key = stableId + '/' + feature;
    if (gap && (feature === 'contrast' || feature === 'volume' || feature === 'mute')) {
      // Only the newest value waits for the monitor's rest.
      ddc.retries[key] = value;
      clearTimeout(ddc.timers[key]);
      ddc.timers[key] = setTimeout(() => {
        const newest = ddc.retries[key];
        delete ddc.retries[key];
        delete ddc.timers[key];
        ddcSend(stableId, feature, newest, false);
      }, Number(gap[1]) * 1000 + 150);
      return;
    }
    toast(message, true);
    delete ddc.results[stableId];
    ddcQueue(stableId, false);
  }
}

document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (!el || el.type !== 'range' || !el.dataset || el.dataset.ddcFeature === undefined) return;
  const stableId = el.dataset.ddcMon;
  const feature = el.dataset.ddcFeature;
  const value = Math.round(Number(el.value));
  const badge = document.querySelector('[data-ddc-badge="' + CSS.escape(stableId + '/' + feature) + '"]');
  if (badge) badge.textContent = value + ' %';
  const key = stableId + '/' + feature;
  clearTimeout(ddc.timers[key]);
  ddc.timers[key] = setTimeout(() => {
    delete ddc.timers[key];
    ddcSend(stableId, feature, value, false);
  }, DDC_SLIDER_MS);
});

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!el || !el.dataset || el.dataset.ddcFeature === undefined || el.type === 'range') return;
  if (el.tagName === 'SELECT') ddcSend(el.dataset.ddcMon, 'colorPreset', Number(el.value), false);
  else if (el.type === 'checkbox') ddcSend(el.dataset.ddcMon, 'mute', el.checked ? 1 : 0, false);
});

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'brightness') return;
  const reread = ev.target.closest('[data-ddc-reread]');
  if (reread) {
    ddcQueue(reread.dataset.ddcReread, true);
    return;
  }
  const power = ev.target.closest('[data-ddc-power]');
  if (!power || power.disabled) return;
  const value = Number(power.dataset.ddcPower);
  const stableId = power.dataset.ddcMon;
  if (value !== 1) {
    const ok = await modal({ text: t('v18.ddc.powerConfirm', { monitor: ddcMonitorName(stableId), mode: t(DDC_POWER_NAMES[value]) }),
      ok: t('v18.ddc.powerSend') });
    if (!ok) return;
  }
  await ddcSend(stableId, 'power', value, value !== 1);
}));

// A changed desk makes every read stale.
listen('monitors-changed', () => {
  ddc.results = {};
  if (state.page === 'brightness') render();
});

// ---- software dimming ----
// The dimming card first under the title (status, the way back after a reset or an abnormal end, the
// emergency key), a dim slider and black-out switch per monitor, the focus-fade switch and opacity, and
// the brightness schedule. Monitor names and other outside text go in as text only.

if (!ALL_ACTIONS.includes('resetDimming')) ALL_ACTIONS.push('resetDimming');

// `moves` counts slider inputs, `sending` the sliders whose change still waits for the slider to rest or
// is on its way to the program, `stale` an answer dropped for them (see dimRefresh).
const dim = { state: null, ownAt: 0, timers: {}, blackout: new Set(), moves: 0, sending: 0, stale: false };
const DIM_SLIDER_MS = 60;

function dimLevels() {
  const s = state.settings || {};
  if (!s.dim) s.dim = { levels: {} };
  if (!s.dim.levels) s.dim.levels = {};
  return s.dim.levels;
}

// Copies a DimState answer into the page: levels, focus fade and black-outs.
function dimTake(answer) {
  if (!answer || typeof answer !== 'object') return;
  dim.state = answer;
  const levels = {};
  for (const d of answer.dimmed || []) levels[d.stableId] = d.level;
  if (state.settings) {
    dimLevels();
    state.settings.dim.levels = levels;
    state.settings.focusFade = Object.assign({}, state.settings.focusFade || {}, { enabled: !!answer.focusFade });
  }
  dim.blackout = new Set(answer.blackout || []);
}

// Asks for the dimming state and takes it. An answer asked for before a slider moved, or while a slider's
// change had not reached the program, may hold the level from before that change: taking it would move the
// slider back, and the save the slider queued would store the old level again. Such an answer is dropped,
// and the state asked for again once every change is in.
async function dimRefresh() {
  const moves = dim.moves;
  const settled = dim.sending === 0;
  const answer = await quiet(invoke('ddc18_dim_state'));
  if (!answer) return null;
  if (!settled || moves !== dim.moves) {
    if (dim.sending === 0) return dimRefresh();
    dim.stale = true;
    return null;
  }
  dimTake(answer);
  return answer;
}

async function dimLoad() {
  if (await dimRefresh() && state.page === 'brightness') render();
}

function dimSent() {
  if (--dim.sending > 0 || !dim.stale) return;
  dim.stale = false;
  dimRefresh().then((answer) => {
    if (answer && (state.page === 'brightness' || state.page === 'monitors')) render();
  });
}

function dimCard() {
  const levels = dimLevels();
  const dimmed = Object.keys(levels).filter((k) => levels[k] > 0).length;
  const parts = [];
  if (dimmed) parts.push(t('v18.ddc.dim.status', { count: dimmed }));
  if (dim.blackout.size) parts.push(t('v18.ddc.dim.blackout', { count: dim.blackout.size }));
  if (state.settings && state.settings.focusFade && state.settings.focusFade.enabled) parts.push(t('v18.ddc.dim.fade'));
  const status = parts.length ? parts.join(' · ') : t('v18.ddc.dim.statusNone');
  const st = dim.state || {};
  const crash = st.undoAvailable && st.undoReason === 'afterCrash';
  const hotkey = ((state.settings || {}).hotkeys || {}).resetDimming || '';
  let html = '<div class="card dim-card"><h2>' + esc(t('v18.ddc.dim.title')) + ' <span class="pill" data-dim-status>' +
    esc(status) + '</span></h2>';
  if (crash) html += '<p class="sub dim-crash">' + esc(t('v18.ddc.dim.crash')) + '</p>';
  html += '<div class="row"><button type="button" class="btn" data-dim="reset">' + esc(t('v18.ddc.dim.reset')) + '</button>';
  if (st.undoAvailable) {
    html += '<button type="button" class="btn" data-dim="undo">' +
      esc(t(crash ? 'v18.ddc.dim.restore' : 'v18.ddc.dim.undo')) + '</button>';
  }
  html += '</div><div class="setting"><div class="txt"><b>' + esc(t('v18.ddc.dim.emergency')) + '</b><span>' +
    esc(hotkey ? hotkey : t('v18.ddc.dim.noKey')) + '</span></div><a href="#hotkeys" class="btn">' +
    esc(t('v18.ddc.dim.toHotkeys')) + '</a></div></div>';
  return html;
}

function dimSliderRow(m) {
  const level = dimLevels()[m.stableId] || 0;
  const pct = Math.round(level * 100);
  const label = t('bri.dimFor', { monitor: monLabel(m) });
  return '<div class="bri-row dim-row"><span class="i i-moon" aria-hidden="true"></span><input type="range" min="0" max="90"' +
    ' step="1" value="' + esc(pct) + '" data-dim-mon="' + esc(m.id) + '" data-dim-stable="' + esc(m.stableId) +
    '" aria-label="' + esc(label) + '"><span class="pill" data-dim-badge="' + esc(m.stableId) + '">' + esc(pct + ' %') +
    '</span>' + (pct > 0 ? '<button type="button" class="btn small" data-dim="reset-one" data-dim-stable="' +
    esc(m.stableId) + '">' + esc(t('v18.ddc.dim.resetOne')) + '</button>' : '') + '</div>';
}

function dimBlackoutRow(m) {
  const on = dim.blackout.has(m.stableId);
  return '<div class="setting"><div class="txt"><b>' + esc(t('bri.blackout')) + '</b><span>' + esc(t('bri.blackoutHint')) +
    '</span></div><label class="switch"><input type="checkbox" data-blackout="' + esc(m.id) + '"' + (on ? ' checked' : '') +
    ' aria-label="' + esc(t('bri.blackout')) + '"><span class="track"></span></label></div>';
}

function fadeCard() {
  const f = (state.settings || {}).focusFade || { enabled: false, opacity: 0.5 };
  const pct = Math.round((typeof f.opacity === 'number' ? f.opacity : 0.5) * 100);
  return '<div class="card fade-card"><h2>' + esc(t('bri.fade.title')) + '</h2>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('bri.fade.switch')) + '</b><span>' + esc(t('bri.fade.hint')) +
    '</span></div><label class="switch"><input type="checkbox" data-fade-switch' + (f.enabled ? ' checked' : '') +
    ' aria-label="' + esc(t('bri.fade.switch')) + '"><span class="track"></span></label></div>' +
    '<div class="bri-row"><label>' + esc(t('bri.fade.opacity')) + '</label><input type="range" min="10" max="90" step="1" value="' +
    esc(Math.min(90, Math.max(10, pct))) + '" data-fade-opacity aria-label="' + esc(t('bri.fade.opacity')) + '"' +
    (f.enabled ? '' : ' disabled') + '><span class="pill" data-fade-badge>' + esc(pct + ' %') + '</span></div></div>';
}

function schedulePoints() {
  const s = state.settings || {};
  if (!s.brightnessSchedule) s.brightnessSchedule = { enabled: false, points: [] };
  if (!Array.isArray(s.brightnessSchedule.points)) s.brightnessSchedule.points = [];
  return s.brightnessSchedule.points;
}

function scheduleMinute(text) {
  const m = /^\s*\+?(\d+):\+?(\d+)\s*$/.exec(String(text || ''));
  if (!m) return null;
  const h = Number(m[1]);
  const mm = Number(m[2]);
  return h < 24 && mm < 60 ? h * 60 + mm : null;
}

// The same curve as the schedule thread: straight lines, the last point running on to the first across
// midnight.
function scheduleValueAt(points, now) {
  const valid = points.map((p) => ({ m: scheduleMinute(p.time), v: Math.min(100, Math.max(0, Number(p.value) || 0)) }))
    .filter((p) => p.m !== null);
  if (!valid.length) return null;
  if (valid.length === 1) return valid[0].v;
  const sorted = valid.map((p, i) => Object.assign({ i }, p)).sort((a, b) => a.m - b.m || a.i - b.i);
  let prev = sorted[sorted.length - 1];
  for (const p of sorted) if (p.m <= now) prev = p;
  const next = sorted.find((p) => p.m > now) || sorted[0];
  const span = (next.m - prev.m + 1440) % 1440;
  if (!span) return prev.v;
  return prev.v + (next.v - prev.v) * ((now - prev.m + 1440) % 1440) / span;
}

function scheduleCurve(points) {
  const w = 480;
  const h = 120;
  let d = '';
  for (let x = 0; x <= 48; x++) {
    const v = scheduleValueAt(points, Math.min(1439, x * 30));
    if (v === null) return '';
    d += (x ? 'L' : 'M') + Math.round(x * w / 48) + ' ' + Math.round(h - v * h / 100);
  }
  return '<svg class="sched-curve" viewBox="0 0 ' + w + ' ' + h + '" aria-hidden="true"><path d="' + d +
    '" fill="none" stroke="currentColor" stroke-width="2"/></svg>';
}

function scheduleCard() {
  const sch = (state.settings || {}).brightnessSchedule || { enabled: false, points: [] };
  const points = schedulePoints();
  const rows = points.map((p, i) => '<div class="bri-row sched-row"><input type="time" value="' + esc(p.time) +
    '" data-sched-time="' + i + '" aria-label="' + esc(t('bri.sched.time')) + '"><input type="range" min="0" max="100" step="1" value="' +
    esc(Math.round(Number(p.value) || 0)) + '" data-sched-value="' + i + '" aria-label="' + esc(t('bri.sched.value')) +
    '"><span class="pill" data-sched-badge="' + i + '">' + esc(Math.round(Number(p.value) || 0) + ' %') +
    '</span><button type="button" class="btn small" data-sched-del="' + i + '">' + esc(t('bri.sched.delete')) + '</button></div>').join('');
  return '<div class="card bri-schedule"><h2>' + esc(t('bri.sched.title')) + '</h2>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('bri.sched.switch')) + '</b><span>' + esc(t('bri.sched.hint')) +
    '</span></div><label class="switch"><input type="checkbox" data-sched-switch' + (sch.enabled ? ' checked' : '') +
    ' aria-label="' + esc(t('bri.sched.switch')) + '"><span class="track"></span></label></div>' +
    scheduleCurve(points) + rows + '<div class="row"><button type="button" class="btn" data-sched-add>' +
    esc(t('bri.sched.add')) + '</button></div></div>';
}

briPageParts.top.push(dimCard);
briMonitorParts.push(dimSliderRow);
briPageParts.bottom.push(fadeCard, scheduleCard);

// The monitors page: the dim slider and the black-out switch under the brightness slider.
const dimDetailRowsBefore = m2DetailRows;
m2DetailRows = function (c) {
  const m = c && c.id && c.active ? monById(c.id) : null;
  return dimDetailRowsBefore(c) + (m ? '<div class="dim-quick">' + dimSliderRow(m) + dimBlackoutRow(m) + '</div>' : '');
};

function dimToast(answer, undone) {
  if (undone) {
    toast(t('v18.ddc.dim.back'));
    return;
  }
  const action = answer && answer.undoAvailable ? { label: t('v18.ddc.dim.undo'), run: () => dimRun('undo') } : null;
  toast(t('v18.ddc.dim.off'), false, action);
}

async function dimRun(kind, stableId) {
  dim.ownAt = Date.now();
  try {
    const answer = await settingsWrite(() => (kind === 'undo' ? invoke('ddc18_dim_undo')
      : invoke('ddc18_dim_reset', stableId ? { monitor: stableId } : {})));
    dimTake(answer);
    dimToast(answer, kind === 'undo');
  } catch (e) {
    toast(errorOf(e).message, true);
  }
  render();
}

document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (!el || !el.dataset) return;
  if (el.dataset.dimMon !== undefined) {
    const id = el.dataset.dimMon;
    const stableId = el.dataset.dimStable;
    const pct = Math.round(Number(el.value));
    const levels = dimLevels();
    if (pct > 0) levels[stableId] = pct / 100;
    else delete levels[stableId];
    for (const badge of document.querySelectorAll('[data-dim-badge]')) {
      if (badge.dataset.dimBadge === stableId) badge.textContent = pct + ' %';
    }
    dim.moves++;
    if (dim.timers[id]) clearTimeout(dim.timers[id]);
    else dim.sending++;
    dim.timers[id] = setTimeout(() => {
      delete dim.timers[id];
      quiet(invoke('set_dim', { id, level: pct / 100 })).then(dimSent);
    }, DIM_SLIDER_MS);
    // No save of the whole settings from here: set_dim stores the level, and a save sent later would carry
    // this level over a reset or undo made meanwhile.
  } else if (el.dataset.fadeOpacity !== undefined) {
    const f = state.settings.focusFade = state.settings.focusFade || { enabled: false, opacity: 0.5 };
    f.opacity = Math.round(Number(el.value)) / 100;
    const badge = document.querySelector('[data-fade-badge]');
    if (badge) badge.textContent = Math.round(f.opacity * 100) + ' %';
    if (f.enabled) quiet(invoke('set_focus_fade', { enabled: true, opacity: f.opacity }));
    saveSettingsSoon();
  } else if (el.dataset.schedValue !== undefined) {
    const p = schedulePoints()[Number(el.dataset.schedValue)];
    if (!p) return;
    p.value = Math.round(Number(el.value));
    const badge = document.querySelector('[data-sched-badge="' + el.dataset.schedValue + '"]');
    if (badge) badge.textContent = p.value + ' %';
    saveSettingsSoon();
  }
});

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!el || !el.dataset || !state.settings) return;
  if (el.dataset.dimMon !== undefined) {
    // Released: the status and the monitor's Reset button catch up (not during the drag, which a
    // redraw would break off).
    render();
  } else if (el.dataset.blackout !== undefined) {
    const m = monById(el.dataset.blackout);
    if (m) {
      if (el.checked) dim.blackout.add(m.stableId);
      else dim.blackout.delete(m.stableId);
    }
    invoke('set_blackout', { id: el.dataset.blackout, on: el.checked }).catch((e) => {
      toast(errorOf(e).message, true);
      dimLoad();
    });
  } else if (el.dataset.fadeSwitch !== undefined) {
    const f = state.settings.focusFade = state.settings.focusFade || { enabled: false, opacity: 0.5 };
    f.enabled = el.checked;
    quiet(invoke('set_focus_fade', { enabled: f.enabled, opacity: typeof f.opacity === 'number' ? f.opacity : 0.5 }));
    saveSettingsSoon();
    render();
  } else if (el.dataset.schedSwitch !== undefined) {
    state.settings.brightnessSchedule = state.settings.brightnessSchedule || { enabled: false, points: [] };
    state.settings.brightnessSchedule.enabled = el.checked;
    saveSettingsSoon();
  } else if (el.dataset.schedTime !== undefined) {
    const p = schedulePoints()[Number(el.dataset.schedTime)];
    if (p && el.value) {
      p.time = el.value;
      saveSettingsSoon();
      render();
    }
  }
});

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'brightness' && state.page !== 'monitors') return;
  const b = ev.target.closest('[data-dim], [data-sched-add], [data-sched-del]');
  if (!b) return;
  if (b.dataset.schedAdd !== undefined) {
    schedulePoints().push({ time: '12:00', value: 80 });
    saveSettingsSoon();
    render();
    return;
  }
  if (b.dataset.schedDel !== undefined) {
    const points = schedulePoints();
    const i = Number(b.dataset.schedDel);
    const removed = points.splice(i, 1)[0];
    saveSettingsSoon();
    render();
    if (removed) {
      toast(t('bri.sched.deleted'), false, { label: t('v16.undo'), run: () => {
        schedulePoints().splice(Math.min(i, schedulePoints().length), 0, removed);
        saveSettingsSoon();
        render();
      } });
    }
    return;
  }
  if (b.dataset.dim === 'reset') await dimRun('reset');
  else if (b.dataset.dim === 'undo') await dimRun('undo');
  else if (b.dataset.dim === 'reset-one') await dimRun('reset', b.dataset.dimStable);
}));

listen('dim-changed', async (e) => {
  const answer = await dimRefresh();
  if (e && e.payload === 'reset' && Date.now() - dim.ownAt > 2000) dimToast(answer || dim.state, false);
  if (answer && (state.page === 'brightness' || state.page === 'monitors')) render();
});

window.addEventListener('hashchange', () => {
  if (location.hash === '#brightness' || location.hash === '#monitors') dimLoad();
});
if (location.hash === '#brightness' || location.hash === '#monitors') dimLoad();
