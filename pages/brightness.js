// The brightness page: one card per monitor with its DDC/CI brightness slider (a note where the monitor
// offers none), and the same slider in the monitors page's card of the selected monitor. Other scripts add
// controls to the monitor cards (briMonitorParts) and cards after them (briCards).
'use strict';

// Functions (monitor) -> markup added to each monitor card, and () -> markup of further cards, in order.
const briMonitorParts = [];
const briCards = [];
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
  return head('bri.title', t('bri.subtitle')) + cards + briCards.map((card) => card()).join('');
};

// The selected monitor's card of the monitors page gets the slider too.
const briPrevDetailRows = m2DetailRows;
// eslint-disable-next-line no-global-assign
m2DetailRows = function (c) {
  const m = c && c.id ? monById(c.id) : null;
  return briPrevDetailRows(c) + (m && c.active ? '<div class="bri-quick">' + briSlider(m) + '</div>' : '');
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
