// Release 1.6 of the shell: focus handling of dialogs, Ctrl+Z undo, reasons on disabled buttons and the
// what's-new card of the home page.
'use strict';

const V16_NEWS = {
  '1.5': [['remote', 'phone', 'v16.new.remote'], ['taskbars', 'taskbar', 'v16.new.taskbars'],
    ['tools', 'tools', 'v16.new.tools'], ['rules', 'bolt', 'v16.new.rules']],
  '1.6': [['hotkeys', 'search', 'v16.new.search'], ['backup', 'archive', 'v16.new.safer'],
    ['remote', 'phone', 'v16.new.remoteFix']],
};

// ---- dialog focus ----

const v16Openers = new WeakMap();
const v16ShowModal = HTMLDialogElement.prototype.showModal;
HTMLDialogElement.prototype.showModal = function () {
  const a = document.activeElement;
  if (a && a !== document.body && !this.contains(a)) v16Openers.set(this, a);
  return v16ShowModal.apply(this, arguments);
};

function v16Focusable(root) {
  const sel = 'a[href], button:not([disabled]), input:not([type=hidden]):not([disabled]), select:not([disabled]), ' +
    'textarea:not([disabled]), summary, [tabindex]:not([tabindex="-1"])';
  return Array.from(root.querySelectorAll(sel)).filter((el) =>
    !el.closest('[hidden], [inert]') && el.getClientRects().length > 0);
}

function v16TopDialog() {
  const open = Array.from(document.querySelectorAll('dialog[open]'));
  return open.length ? open[open.length - 1] : null;
}

document.addEventListener('close', (ev) => {
  const dlg = ev.target;
  if (!(dlg instanceof HTMLDialogElement)) return;
  setTimeout(() => {
    const a = document.activeElement;
    const main = $('#main');
    if (a && a !== document.body && a !== dlg && !dlg.contains(a) && a !== main) return;
    const top = v16TopDialog();
    if (top) {
      if (!top.contains(document.activeElement)) (v16Focusable(top)[0] || top).focus();
      return;
    }
    const back = v16Openers.get(dlg);
    v16Openers.delete(dlg);
    if (back && back.isConnected && !back.disabled && back.getClientRects().length) back.focus({ preventScroll: true });
    else if (!a || a === document.body) main && main.focus({ preventScroll: true });
  }, 0);
}, true);

document.addEventListener('keydown', (ev) => {
  if (ev.key === 'Tab') {
    const top = v16TopDialog();
    if (!top) return;
    const list = v16Focusable(top);
    ev.preventDefault();
    if (!list.length) return;
    const at = list.indexOf(document.activeElement);
    let next;
    if (at < 0) next = ev.shiftKey ? list[list.length - 1] : list[0];
    else next = list[(at + (ev.shiftKey ? -1 : 1) + list.length) % list.length];
    next.focus();
    return;
  }
  if (ev.ctrlKey && !ev.altKey && !ev.shiftKey && !ev.isComposing && (ev.key === 'z' || ev.key === 'Z')) {
    const a = document.activeElement;
    if (a && (a.matches('input, select, textarea') || a.isContentEditable)) return;
    if (v16TopDialog() || isRecording() || !toast.undo) return;
    ev.preventDefault();
    const action = toast.undo;
    const host = $('#toasts');
    const el = host && Array.from(host.children).reverse().find((x) => x._action === action);
    if (el) el.querySelector('.toast-act').click();
    else {
      toast.undo = null;
      action.run();
    }
  }
});

// ---- reasons on disabled buttons ----

const V16_WHY = [
  ['[data-as="quick-restore"]', () => t('v16.why.saveFirst')],
  ['[data-hk-clear]', () => t('v16.why.noKey')],
];

afterRender.push(function v16Reasons(main) {
  for (const [sel, reason] of V16_WHY) {
    for (const el of main.querySelectorAll(sel)) {
      if (!el.disabled) continue;
      el.title = reason();
      const lab = el.closest('label');
      if (lab) lab.title = el.title;
    }
  }
  for (const f of main.querySelectorAll('input[data-filter]')) applyFilter(f.dataset.filter);
});

// ---- what's new ----

let v16NewsHidden = false;

function v16Release(v) {
  const m = /^v?(\d+)\.(\d+)/.exec(String(v || ''));
  return m ? m[1] + '.' + m[2] : '';
}

function v16Seen() {
  const s = getPath(state.settings || {}, 'ui.lastSeenVersion');
  if (typeof s === 'string' && s) return v16Release(s);
  try { return localStorage.getItem('ts.whatsNew') || ''; } catch (e) { return ''; }
}

async function v16MarkSeen() {
  const rel = v16Release(state.info && state.info.version);
  try { localStorage.setItem('ts.whatsNew', rel); } catch (e) { /* storage off */ }
  v16NewsHidden = true;
  try {
    const v = await invoke('whats_new_seen', {});
    if (state.settings && typeof v === 'string') setPath(state.settings, 'ui.lastSeenVersion', v);
  } catch (e) { /* the browser storage serves next time */ }
}

function v16NewsCard() {
  if (v16NewsHidden || !state.settings || !state.info) return '';
  const rel = v16Release(state.info.version);
  const entries = V16_NEWS[rel];
  if (!entries || !entries.length) return '';
  if (state.settings.onboardingDone === false) {
    v16MarkSeen();
    return '';
  }
  if (v16Seen() === rel) return '';
  return '<div class="card v16-news"><div class="card-head"><h2>' + esc(t('v16.new.title', { version: rel })) +
    '</h2><button type="button" class="btn sm" data-v16-news="ok">' + esc(t('v16.new.ok')) + '</button></div>' +
    '<div class="list">' + entries.map(([page, icon, key]) => '<div class="item"><span class="i i-' + esc(icon) +
      '" aria-hidden="true"></span><div class="grow">' + esc(t(key)) + '</div><a class="linkbtn" href="#' + esc(page) +
      '" data-v16-open="' + esc(page) + '">' + esc(t('v16.new.open')) + '</a></div>').join('') + '</div>' +
    '<div class="row"><button type="button" class="linkbtn" data-site="changelog">' + esc(t('v16.new.all')) +
    '</button></div></div>';
}

const v16BaseHome = PAGES.home;
if (v16BaseHome) {
  PAGES.home = function () {
    const html = v16BaseHome();
    const card = v16NewsCard();
    if (!card) return html;
    const at = html.indexOf('<div class="card as-hero');
    return at >= 0 ? html.slice(0, at) + card + html.slice(at) : card + html;
  };
}

document.addEventListener('click', (ev) => {
  const el = ev.target.closest('[data-v16-news], [data-v16-open]');
  if (!el) return;
  v16MarkSeen();
  if (el.dataset.v16News !== undefined) {
    render();
    $('#main').focus();
  }
});

document.addEventListener('DOMContentLoaded', () => {
  if (typeof repPreview !== 'function') return;
  const base = repPreview;
  repPreview = function () {
    const r = base.apply(this, arguments);
    const send = document.querySelector('#rep-send');
    const msg = document.querySelector('#rep-msg');
    const mail = document.querySelector('#rep-email');
    const ok = !mail || typeof repEmailOk !== 'function' || repEmailOk(mail.value);
    if (mail) mail.setAttribute('aria-invalid', ok ? 'false' : 'true');
    if (send && send.disabled) send.title = msg && !msg.value.trim() ? t('v16.why.writeFirst') : ok ? '' : t('rep.badEmail');
    return r;
  };
}, { once: true });
