// Updates, crash reports and the report form of the main window. All network work is native: the
// script calls page commands and shows their answers; every outside text is escaped.
'use strict';

// ---- update card ----

const upd = { res: null, busy: false, stage: '', pct: 0, error: '', hidden: false };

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
