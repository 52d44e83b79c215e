// The automatic installation of updates in the main window: the status lines, the settings switch and the
// skipped version, the update card's additions, the first-run guide's choice, the diagnostics card and
// the one-time "updated" message. All work is native:
// the script reads the status and sends only "cancel", "later", "ack" and the request to stop skipping.
'use strict';

const u17 = { st: null, doneShown: false, loading: false };

V16_NEWS['1.7'] = (V16_NEWS['1.7'] || []).concat([['settings', 'refresh', 'v17.upd.news']]);

const U17_DEFER = {
  active: 'v17.upd.defer.active', fullscreen: 'v17.upd.defer.fullscreen', game: 'v17.upd.defer.game',
  presentation: 'v17.upd.defer.presentation', quiet: 'v17.upd.defer.quiet', busy: 'v17.upd.defer.busy',
  unknown: 'v17.upd.defer.unknown',
};

function u17Set(st) {
  if (!st || typeof st !== 'object') return;
  u17.st = st;
  if (typeof updDraw === 'function') updDraw();
  const dialogOpen = document.querySelector('dialog[open]');
  if ((state.page === 'settings' || state.page === 'diag') && !dialogOpen) render();
  if (st.updatedTo && !u17.doneShown) {
    u17.doneShown = true;
    toast(t('v17.upd.done', { version: st.updatedTo }));
    quiet(invoke('update_auto_answer', { answer: 'ack' }));
  }
}

async function u17Load() {
  if (u17.loading) return;
  u17.loading = true;
  try {
    u17Set(await quiet(invoke('update_auto_status')));
  } finally {
    u17.loading = false;
  }
}

function u17Lines(st) {
  if (!st || !st.enabled) return [];
  const lines = [];
  const v = st.version || '';
  if (st.phase === 'downloading') lines.push(t('v17.upd.phase.downloading', { version: v }));
  else if (st.phase === 'ready') lines.push(t('v17.upd.phase.ready', { version: v }));
  else if (st.phase === 'notice') lines.push(t('v17.upd.phase.notice', { version: v, seconds: st.noticeLeft }));
  else if (st.phase === 'installing') lines.push(t('v17.upd.phase.installing', { version: v }));
  else lines.push(t('v17.upd.phase.idle'));
  if (st.defer && U17_DEFER[st.defer]) lines.push(t(U17_DEFER[st.defer], { minutes: st.idleMinutes }));
  if (st.gate === 'skipped') lines.push(t('v17.upd.gate.skipped', { version: v || st.skipVersion }));
  else if (st.gate === 'cancelled') lines.push(t('v17.upd.gate.cancelled', { version: v || st.cancelled }));
  else if (st.gate === 'tooManyFailures') lines.push(t('v17.upd.gate.tooManyFailures', { version: v, count: st.maxFailures }));
  else if (st.gate === 'today') lines.push(t('v17.upd.gate.today'));
  else if (st.gate === 'postponed') lines.push(t('v17.upd.gate.postponed'));
  if (st.failures > 0 || st.lastError) {
    lines.push(t('v17.upd.lastFailure', { count: st.failures, max: st.maxFailures, error: st.lastError || '\u2014' }));
  }
  return lines;
}

function u17LinesHtml(lines) {
  return lines.map((l) => '<p class="u17-line">' + esc(l) + '</p>').join('');
}

// The update card: the status lines, and Cancel and Later while the notice shows.
const u17BaseDraw = updDraw;
updDraw = function () {
  const card = u17BaseDraw();
  const st = u17.st;
  if (!card || !st || !st.enabled || !st.supported) return card;
  const lines = u17Lines(st);
  if (!lines.length) return card;
  const extra = document.createElement('div');
  extra.className = 'u17-status';
  let html = u17LinesHtml(lines);
  if (st.phase === 'notice') {
    html += '<div class="notice-buttons"><button type="button" data-u17="cancel">' + esc(t('v17.upd.cancel')) +
      '</button><button type="button" class="primary" data-u17="later">' + esc(t('v17.upd.later')) + '</button></div>';
  }
  extra.innerHTML = html;
  card.appendChild(extra);
  return card;
};

// The settings page: the switch, its status lines and the skipped version, before the crash-report row.
const u17BaseSettings = PAGES.settings;
PAGES.settings = function () {
  const html = u17BaseSettings.apply(this, arguments);
  if (!u17.st && !u17.loading) u17Load();
  const marker = html.indexOf('data-set="reports.askAfterCrash"');
  if (marker < 0) return html;
  const rowStart = html.lastIndexOf('<div class="setting">', marker);
  if (rowStart < 0) return html;
  const s = state.settings || {};
  const st = u17.st;
  const checks = !(s.updates && s.updates.autoCheck === false);
  const portable = (state.info && state.info.portable) || (st && st.supported === false);
  const disabled = !checks || portable;
  const on = !disabled && !!(s.updates && s.updates.autoInstall);
  const hint = portable ? t('v17.upd.portable') : !checks ? t('v17.upd.needsCheck')
    : t('v17.upd.autoInstallHint', { minutes: (st && st.idleMinutes) || 10 });
  let add = '<div class="setting"><div class="txt"><b>' + esc(t('v17.upd.autoInstall')) + '</b><span>' + esc(hint) +
    '</span></div><label class="switch"><input type="checkbox" data-set="updates.autoInstall"' + (on ? ' checked' : '') +
    (disabled ? ' disabled' : '') + ' aria-label="' + esc(t('v17.upd.autoInstall')) + '"><span class="track"></span></label></div>';
  if (on) add += '<div class="u17-status" aria-live="polite">' + u17LinesHtml(u17Lines(st)) + '</div>';
  const skipped = st && st.skipVersion;
  add += '<div class="setting"><div class="txt"><b>' + esc(t('v17.upd.skippedTitle')) + '</b><span>' +
    esc(skipped ? t('v17.upd.skipped', { version: skipped }) : t('v17.upd.noneSkipped')) + '</span></div>' +
    (skipped ? '<button type="button" class="btn" data-u17="unskip">' + esc(t('v17.upd.unskip')) + '</button>' : '') + '</div>';
  return html.slice(0, rowStart) + add + html.slice(rowStart);
};

// The first-run guide's last step: a check box that switches the automatic installation on when the
// guide is finished (not skipped). The choice is the guide's own and forgotten when it ends.
const u17BaseAsDraw = asDraw;
asDraw = function () {
  const r = u17BaseAsDraw.apply(this, arguments);
  const d = document.getElementById('onboard');
  const foot = d && d.querySelector('.as-foot');
  if (asState.step === 2 && foot) {
    const box = document.createElement('div');
    box.className = 'u17-ob';
    box.innerHTML = '<label class="check"><input type="checkbox" id="u17-ob-auto"' + (asState.u17Auto ? ' checked' : '') +
      '> ' + esc(t('v17.upd.ob.auto')) + '</label><p class="sub">' + esc(t('v17.upd.ob.hint')) + '</p>';
    foot.insertAdjacentElement('beforebegin', box);
  }
  return r;
};

const u17BaseAsOnboard = asOnboard;
asOnboard = function () {
  const d = document.getElementById('onboard');
  if (!(d && d.open)) asState.u17Auto = false;
  return u17BaseAsOnboard.apply(this, arguments);
};

const u17BaseAsFinish = asFinish;
asFinish = async function (apply) {
  if (asState.finishing) return u17BaseAsFinish.apply(this, arguments);
  if (apply && asState.u17Auto && state.settings) {
    state.settings.updates = Object.assign({}, state.settings.updates, { autoInstall: true });
  }
  try {
    return await u17BaseAsFinish.apply(this, arguments);
  } finally {
    asState.u17Auto = false;
  }
};

// The diagnostics page: the automatic installation as the document tells it, before the last card that
// starts with a heading (the text for a problem report), else at the end.
function u17DiagCard(au) {
  let html = '<div class="card u17-diag"><h2>' + esc(t('v17.upd.diagTitle')) + '</h2><p><span class="pill' +
    (au.enabled ? ' ok' : '') + '">' + esc(au.enabled ? t('v13.diag.on') : t('v13.diag.off')) + '</span></p>';
  if (au.enabled) {
    html += au.supported === false ? '<p class="u17-line">' + esc(t('v17.upd.portable')) + '</p>' : u17LinesHtml(u17Lines(au));
  }
  if (au.skipVersion) html += '<p class="u17-line">' + esc(t('v17.upd.skipped', { version: au.skipVersion })) + '</p>';
  return html + '</div>';
}

const u17BaseDiag = PAGES.diag;
PAGES.diag = function () {
  const html = u17BaseDiag.apply(this, arguments);
  const au = typeof dg !== 'undefined' && dg.data && dg.data.autoUpdate;
  if (!au || typeof au !== 'object') return html;
  const card = u17DiagCard(au);
  const at = html.lastIndexOf('<div class="card"><h2>');
  return at < 0 ? html + card : html.slice(0, at) + card + html.slice(at);
};

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (el && el.id === 'u17-ob-auto') {
    asState.u17Auto = el.checked;
    return;
  }
  if (!el || !el.matches || !el.matches('input[data-set]')) return;
  if (el.dataset.set === 'updates.autoCheck') render();
  else if (el.dataset.set === 'updates.autoInstall') setTimeout(u17Load, 900);
});

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target && ev.target.closest ? ev.target.closest('[data-u17]') : null;
  if (!el) return;
  const what = el.getAttribute('data-u17');
  if (what === 'unskip') {
    const st = await invoke('update_unskip');
    toast(t('v17.upd.unskipped'));
    u17Set(st);
    render();
  } else if (what === 'cancel' || what === 'later') {
    u17Set(await invoke('update_auto_answer', { answer: what }));
  }
}));

(function u17Start() {
  let tries = 0;
  function ready() {
    if ((state.settings == null || state.info == null) && ++tries < 100) return setTimeout(ready, 200);
    listen('update-auto', (e) => { if (e && e.payload) u17Set(e.payload); });
    u17Load();
  }
  ready();
})();
