// Updates, the crash prompt and the problem-report form of the main window.
'use strict';

// ---- crash prompt and report form ----

const REP_MAX = 4000;
let crashPrompt = null;
const rep = { timer: 0, seq: 0, running: null };

// The notice host and its cards: markup set by the caller (already escaped), nothing removes the card.
function noticeSet(id, html) {
  let card = document.getElementById(id);
  if (!html) {
    if (card) card.remove();
    return;
  }
  let host = document.getElementById('notices');
  if (!host) {
    host = document.createElement('div');
    host.id = 'notices';
    host.className = 'notices';
    host.setAttribute('aria-live', 'polite');
    document.body.appendChild(host);
  }
  if (!card) {
    card = document.createElement('section');
    card.id = id;
    card.className = 'notice';
    card.setAttribute('role', 'status');
    host.appendChild(card);
  }
  card.innerHTML = html;
  applyCss(card);
}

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

let trayLabelsLang = null;
async function traySync() {
  if (!window.TessalyBridge || trayLabelsLang === lang) return;
  trayLabelsLang = lang;
  const labels = {};
  for (const k of ['open', 'identify', 'monitors', 'profiles', 'layouts', 'none', 'fade', 'quit']) labels[k] = t('tray.' + k);
  try {
    await invoke('set_tray_labels', { labels });
  } catch (e) {
    trayLabelsLang = null;
  }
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
    traySync();
    crashCheck();
  };
  setTimeout(wait, 150);
})();

// ---- end of crash prompt and report form ----
