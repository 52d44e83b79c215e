// Updates, crash reports and the report form of the main window. All network work is native: the
// script calls page commands and shows their answers; every outside text is escaped.
'use strict';

// The notice host and its cards: a card's markup replaces the old one; no markup removes the card.
function noticeSet(id, html) {
  let host = document.getElementById('notices');
  if (!html) {
    const old = document.getElementById(id);
    if (old) old.remove();
    return null;
  }
  if (!host) {
    host = document.createElement('div');
    host.id = 'notices';
    host.className = 'notices';
    host.setAttribute('aria-live', 'polite');
    document.body.appendChild(host);
  }
  let card = document.getElementById(id);
  if (!card) {
    card = document.createElement('section');
    card.id = id;
    card.className = 'notice';
    card.setAttribute('role', 'status');
    host.appendChild(card);
  }
  card.innerHTML = html;
  applyCss(card);
  return card;
}


// ---- update card ----

const upd = { res: null, busy: false, stage: '', pct: 0, error: '', hidden: false };
function updStageText() {
  if (upd.stage === 'download') return t('upd.stage.download', { percent: upd.pct });
  if (upd.stage === 'verify') return t('upd.stage.verify');
  if (upd.stage === 'install') return t('upd.stage.install');
  return upd.stage ? t('upd.stage.prepare') : '';
}

function updNotes(release) {
  const notes = release && release.notes && typeof release.notes === 'object' ? release.notes : {};
  const text = typeof notes[lang] === 'string' && notes[lang] ? notes[lang] : notes.en;
  return typeof text === 'string' ? text : '';
}

function updDraw() {
  const r = upd.res;
  if (!r || !r.available || !r.release || upd.hidden) return noticeSet('upd-notice', '');
  const release = r.release;
  let html = '<div class="notice-head"><span class="notice-icon" aria-hidden="true">\u2728</span>' +
    '<strong>' + esc(t('upd.title', { version: release.version })) + '</strong>' +
    (upd.busy ? '' : '<button type="button" class="notice-close" data-upd="later" aria-label="' + esc(t('upd.later')) + '">\u00d7</button>') +
    '</div>';
  const notes = updNotes(release);
  if (notes) html += '<p class="notice-notes">' + esc(notes) + '</p>';
  let line = '';
  if (r.reason === 'portable') line = t('upd.portable');
  else if (r.reason) line = t('upd.noChecksum');
  else if (r.canInstall) line = t('upd.safe');
  if (line) html += '<p class="notice-line">' + esc(line) + '</p>';
  if (upd.error) html += '<p class="notice-error">' + esc(t('upd.failed', { error: upd.error })) + '</p>';
  if (upd.busy) {
    const value = upd.stage === 'download' ? ' value="' + upd.pct + '"' : '';
    html += '<progress max="100"' + value + '></progress><p class="notice-stage">' + esc(updStageText()) + '</p>';
  } else {
    html += '<div class="notice-buttons">' +
      '<button type="button" data-upd="skip">' + esc(t('upd.skip')) + '</button>' +
      '<button type="button" data-upd="later">' + esc(t('upd.later')) + '</button>' +
      (r.canInstall && !upd.error
        ? '<button type="button" class="primary" data-upd="install">' + esc(t('upd.install')) + '</button>'
        : '<button type="button" class="primary" data-upd="download">' + esc(t('upd.download')) + '</button>') +
      '</div>';
  }
  return noticeSet('upd-notice', html);
}

async function updCheck(manual) {
  if (manual) toast(t('upd.checking'));
  let res;
  try {
    res = await invoke('update_check', { manual: !!manual });
  } catch (e) {
    if (manual) toast(t('upd.checkFailed', { error: (e && e.message) || String(e) }), true);
    return;
  }
  if (!res) return;
  upd.res = res;
  upd.error = '';
  if (manual) upd.hidden = false;
  if (res.available && (manual || !res.skipped)) updDraw();
  else if (manual) toast(t('upd.latest', { version: res.current }));
}

async function updInstall() {
  const version = upd.res && upd.res.release && upd.res.release.version;
  if (!version || upd.busy) return;
  upd.busy = true;
  upd.stage = 'check';
  upd.pct = 0;
  upd.error = '';
  updDraw();
  try {
    await invoke('update_install', { version });
    upd.stage = 'install';
  } catch (e) {
    upd.busy = false;
    upd.stage = '';
    upd.error = (e && e.message) || String(e);
  }
  updDraw();
}

function updProgress(ev) {
  if (!upd.busy) return;
  const p = (ev && ev.payload) || {};
  if (p.stage) upd.stage = p.stage;
  if (upd.stage === 'download' && p.total) upd.pct = Math.min(100, Math.round((p.received * 100) / p.total));
  updDraw();
}

function updDownloadPage() {
  const b = window.TessalyBridge;
  const address = 'https://tessaly.app/' + encodeURIComponent(lang) + '/download';
  if (b && b.openUrl) return quiet(b.openUrl(address));
  return undefined;
}

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target && ev.target.closest ? ev.target.closest('[data-upd]') : null;
  if (!el) return;
  const what = el.getAttribute('data-upd');
  if (what === 'install') return updInstall();
  if (what === 'download') return updDownloadPage();
  if (what === 'later') {
    upd.hidden = true;
    updDraw();
  } else if (what === 'skip') {
    const version = upd.res && upd.res.release && upd.res.release.version;
    if (version) await quiet(invoke('update_skip', { version }));
    upd.hidden = true;
    updDraw();
  }
}));

// Waits for the settings and the program information (every 150 ms, at most 100 tries), then checks
// after the page address's updDelay (20 s by default) unless automatic checks are off.
(function updStart() {
  let tries = 0;
  function ready() {
    if (state.info == null && ++tries < 100) return setTimeout(ready, 150);
    listen('update-progress', updProgress);
    const q = new URLSearchParams(location.search).get('updDelay');
    const delay = q !== null && q !== '' && isFinite(Number(q)) ? Number(q) : 20000;
    setTimeout(() => {
      const s = state.settings;
      if (s && s.updates && s.updates.autoCheck === false) return;
      updCheck(false);
    }, delay);
  }
  ready();
})();

// ---- end of update card ----

// ---- crash prompt and report form ----

const REP_MAX = 4000;
let crashPrompt = null;
const rep = { timer: 0, seq: 0, running: null };

// The report commands' codes and texts as sentences for people.
function repError(e) {
  const text = String((e && e.message !== undefined ? e.message : e) || '');
  if (text === 'report:invalid') return t('rep.err.invalid');
  if (text === 'report:rateLimited') return t('rep.err.rateLimited');
  if (text === 'report:network') return t('rep.err.network');
  if (text.startsWith('report:server')) return t('rep.err.server');
  if (/e-mail/i.test(text)) return t('rep.err.email');
  return text;
}

function crashInput() {
  return { kind: 'crash', message: '', email: '', includeLog: true, lang };
}

function crashDraw() {
  if (!crashPrompt) {
    noticeSet('crash-notice', '');
    return;
  }
  noticeSet('crash-notice',
    '<div class="notice-head"><span class="i i-info" aria-hidden="true"></span><b>' + esc(t('rep.crash.ask')) +
    '</b></div><details><summary>' + esc(t('rep.crash.show')) + '</summary><pre class="rep-preview">' +
    esc(JSON.stringify(crashPrompt.payload, null, 2)) + '</pre></details>' +
    '<label class="check"><input type="checkbox" id="crash-never"> ' + esc(t('rep.crash.never')) + '</label>' +
    '<div class="row"><button type="button" class="btn" data-crash="dismiss">' + esc(t('rep.crash.dontSend')) +
    '</button><button type="button" class="btn primary" data-crash="send">' + esc(t('rep.crash.send')) +
    '</button></div>');
}

function crashNeverAsk() {
  const box = document.getElementById('crash-never');
  const never = !!(box && box.checked);
  if (never && state.settings) setPath(state.settings, 'reports.askAfterCrash', false);
  return never;
}

const crashClick = clickGuard(async function (ev) {
  const btn = ev.target.closest('[data-crash]');
  if (!btn || !crashPrompt) return;
  if (btn.dataset.crash === 'send') {
    const label = btn.textContent;
    btn.disabled = true;
    btn.textContent = t('rep.sending');
    try {
      await invoke('report_send', { input: crashInput() });
    } catch (e) {
      toast(repError(errorOf(e)), true);
      btn.disabled = false;
      btn.textContent = label;
      return;
    }
    toast(t('rep.crash.sent'));
    if (crashNeverAsk()) await quiet(invoke('report_dismiss_crash', { neverAsk: true }));
  } else {
    const never = crashNeverAsk();
    await quiet(invoke('report_dismiss_crash', { neverAsk: never }));
  }
  crashPrompt = null;
  crashDraw();
});

async function crashCheck() {
  const answer = await quiet(invoke('report_pending_crash', { lang }));
  crashPrompt = answer && typeof answer === 'object' && answer.payload ? answer : null;
  crashDraw();
}

// local "@" domain "." rest, no part empty, no blank, quote or address punctuation.
function repEmailOk(address) {
  if (!address) return true;
  return /^[^\s"@<>(),;:\\[\]]+@[^\s"@<>(),;:\\[\]]+\.[^\s"@<>(),;:\\[\]]+$/.test(address);
}

function repInput() {
  return {
    kind: 'feedback',
    message: $('#rep-msg').value,
    email: $('#rep-email').value.trim(),
    includeLog: $('#rep-log').checked,
    lang,
  };
}

function repRefresh() {
  const msg = $('#rep-msg');
  if (!msg) return;
  const email = $('#rep-email').value.trim();
  const ok = repEmailOk(email);
  $('#rep-email').classList.toggle('bad', !ok);
  $('#rep-count').textContent = t('rep.count', { n: Array.from(msg.value).length, max: REP_MAX });
  $('#rep-send').disabled = !(msg.value.trim() && ok) || rep.sending;
}

async function repPreview() {
  clearTimeout(rep.timer);
  rep.timer = 0;
  if (!$('#rep-msg')) return;
  const seq = ++rep.seq;
  const input = repInput();
  const run = (async () => {
    let text;
    try {
      text = JSON.stringify(await invoke('report_preview', { input }), null, 2);
    } catch (e) {
      text = repError(errorOf(e));
    }
    const pre = $('#rep-preview');
    if (pre && seq === rep.seq) pre.textContent = text;
  })();
  rep.running = run;
  await run;
  repRefresh();
}

function repSoon() {
  clearTimeout(rep.timer);
  rep.timer = setTimeout(repPreview, 250);
  repRefresh();
}

const repSend = clickGuard(async function () {
  await repPreview();
  const input = repInput();
  if (!input.message.trim() || !repEmailOk(input.email)) return;
  const btn = $('#rep-send');
  const label = btn.textContent;
  rep.sending = true;
  btn.disabled = true;
  btn.textContent = t('rep.sending');
  try {
    await invoke('report_send', { input });
  } catch (e) {
    toast(repError(errorOf(e)), true);
    rep.sending = false;
    btn.textContent = label;
    repRefresh();
    return;
  }
  rep.sending = false;
  toast(t('rep.sent'));
  $('#sheet').close();
});

function repOpen() {
  rep.sending = false;
  sheet(t('rep.title'),
    '<p>' + esc(t('rep.intro')) + '</p>' +
    '<label class="field"><span>' + esc(t('rep.message')) + '</span><textarea id="rep-msg" rows="4" maxlength="' +
    REP_MAX + '" placeholder="' + esc(t('rep.placeholder')) + '"></textarea></label>' +
    '<div class="hint" id="rep-count"></div>' +
    '<label class="field"><span>' + esc(t('rep.email')) + '</span><input id="rep-email" type="email" ' +
    'inputmode="email" maxlength="200" autocomplete="email"></label>' +
    '<label class="check"><input type="checkbox" id="rep-log" checked> ' + esc(t('rep.includeLog')) + '</label>' +
    '<div class="label">' + esc(t('rep.exact')) + '</div><pre class="rep-preview" id="rep-preview"></pre>' +
    '<p class="hint"><span class="i i-shield" aria-hidden="true"></span> ' + esc(t('rep.privacy')) + '</p>' +
    '<div class="row"><button type="button" class="btn" id="rep-cancel">' + esc(t('common.cancel')) +
    '</button><button type="button" class="btn primary" id="rep-send" disabled>' + esc(t('rep.send')) +
    '</button></div>');
  $('#rep-msg').addEventListener('input', repSoon);
  $('#rep-email').addEventListener('input', repSoon);
  $('#rep-log').addEventListener('change', repPreview);
  $('#rep-cancel').addEventListener('click', () => $('#sheet').close());
  $('#rep-send').addEventListener('click', repSend);
  repRefresh();
  repPreview();
  $('#rep-msg').focus();
}

// The tray menu's texts in the page language: sent when the language differs from the last one sent; a
// failure forgets it so that the next call sends again. Later scripts replace this sender with versions
// that send more keys, so the start below calls whichever is current.
let trayLabelsLang = null;
function syncTrayLabels() {
  if (!window.TessalyBridge || trayLabelsLang === lang) return;
  trayLabelsLang = lang;
  const labels = {};
  for (const k of ['open', 'identify', 'monitors', 'profiles', 'layouts', 'none', 'fade', 'quit']) labels[k] = t('tray.' + k);
  invoke('set_tray_labels', { labels }).catch(() => { trayLabelsLang = null; });
}

(function repStart() {
  document.addEventListener('click', (ev) => {
    if (ev.target && ev.target.closest && ev.target.closest('[data-crash]')) crashClick(ev);
  });
  let tries = 0;
  const wait = () => {
    if (state.info === null && ++tries < 100) {
      setTimeout(wait, 150);
      return;
    }
    syncTrayLabels();
    crashCheck();
  };
  setTimeout(wait, 150);
})();

// ---- end of crash prompt and report form ----
