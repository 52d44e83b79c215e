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
