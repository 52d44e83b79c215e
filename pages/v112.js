// Release 1.12: the desktop-icons page (saved icon layouts, keep and lock, sorting) and the two icon actions
// of the hotkey page. Layouts live in desktop-icons.json, never in the settings: this page changes them only
// through the icon commands.
'use strict';

v13Alias('act.desktopIconsSave', 'v112.act.save');
v13Alias('act.desktopIconsRestore', 'v112.act.restore');
for (const id of ['desktopIconsSave', 'desktopIconsRestore']) {
  if (!ACTION_GROUPS.monitor.includes(id)) ACTION_GROUPS.monitor.push(id);
  if (!ALL_ACTIONS.includes(id)) ALL_ACTIONS.push(id);
}

const ic = { st: null, loading: false, again: false, busy: false, name: '', arrange: { monitor: null, order: 'name', side: 'left' } };

// Reads the status; a read asked for while one runs is done once more after it.
async function icLoad() {
  if (ic.loading) {
    ic.again = true;
    return;
  }
  ic.loading = true;
  try {
    ic.st = await invoke('icons_status');
  } catch (e) {
    ic.st = { available: false, error: errorOf(e).message, layouts: [], icons: 0 };
  } finally {
    ic.loading = false;
  }
  if (ic.again) {
    ic.again = false;
    return icLoad();
  }
  if (state.page === 'icons') render();
  return undefined;
}

function icArrangeMonitor() {
  const list = state.monitors || [];
  if (list.some((m) => m.stableId === ic.arrange.monitor)) return ic.arrange.monitor;
  const primary = list.find((m) => m.primary) || list[0];
  return primary ? primary.stableId : '';
}

function icBtn(act, label, extra, cls) {
  return '<button type="button" class="btn' + (cls ? ' ' + cls : '') + '" data-ic-act="' + esc(act) + '"' + (extra || '') +
    (ic.busy ? ' disabled' : '') + '>' + esc(label) + '</button>';
}

function icSwitch(opt, checked, label, hint, disabled) {
  return '<div class="setting"><div class="txt"><b>' + esc(label) + '</b>' + (hint ? '<span>' + esc(hint) + '</span>' : '') +
    '</div><label class="switch"><input type="checkbox" data-ic-opt="' + esc(opt) + '"' + (checked ? ' checked' : '') +
    (disabled || ic.busy ? ' disabled' : '') + ' aria-label="' + esc(label) + '"><span class="track"></span></label></div>';
}

function icStatusCards(st) {
  let out = '';
  if (!st.available) {
    out += '<div class="card ic-warn" data-ic-state="unreadable"><h2 class="warn">' + esc(t('v112.unreadable')) + '</h2><p>' +
      esc(t('v112.unreadableHint')) + '</p><p class="sub ic-error">' + esc(st.error || '') + '</p></div>';
  } else if (st.autoArrange) {
    out += '<div class="card ic-warn" data-ic-state="autoArrange"><h2 class="warn">' + esc(t('v112.autoOn')) + '</h2><p>' +
      esc(t('v112.autoOnText')) + '</p><div class="row">' + icBtn('autooff', t('v112.autoOff')) + '</div></div>';
  }
  return out;
}

function icSaveCard(st) {
  const count = st.available ? t('v112.save.count', { count: Number(st.icons) || 0 }) : t('v112.save.unavailable');
  return '<div class="card ic-save"><h2>' + esc(t('v112.save.title')) + '</h2><p class="sub">' + esc(count) + '</p>' +
    '<div class="row"><input type="text" data-ic-namebox maxlength="64" value="' + esc(ic.name) + '" placeholder="' +
    esc(t('v112.save.placeholder')) + '" aria-label="' + esc(t('v112.save.placeholder')) + '">' +
    icBtn('save', t('common.save'), '', 'primary') + '</div></div>';
}

function icLayoutsCard(st) {
  const layouts = st.layouts || [];
  let body;
  if (!layouts.length) body = '<div class="empty">' + esc(t('v112.none')) + '</div>';
  else {
    body = '<div class="list">' + layouts.map((l) =>
      '<div class="item" data-ic-layout="' + esc(l.name) + '"><span class="i i-desktop" aria-hidden="true"></span><div class="grow">' +
      '<div class="t">' + esc(l.name) + (l.thisSetup ? ' <span class="pill">' + esc(t('v112.thisSetup')) + '</span>' : '') +
      (st.lock && st.lockLayout === l.name ? ' <span class="pill">' + esc(t('v112.locked')) + '</span>' : '') + '</div>' +
      '<div class="s">' + esc(t('v112.line', { count: Number(l.icons) || 0, date: fmtDate(l.createdAt) })) + '</div></div>' +
      icBtn('restore', t('v112.restore'), ' data-ic-name="' + esc(l.name) + '"') +
      icBtn('delete', t('common.delete'), ' data-ic-name="' + esc(l.name) + '" aria-label="' + esc(t('common.delete') + ' ' + l.name) + '"', 'ghost') +
      '</div>').join('') + '</div>';
  }
  return '<div class="card ic-layouts"><h2>' + esc(t('v112.saved')) + '</h2>' + body + '</div>';
}

function icKeepCard(st) {
  const layouts = st.layouts || [];
  const chosen = st.lockLayout || (layouts[0] ? layouts[0].name : '');
  const options = layouts.map((l) => '<option value="' + esc(l.name) + '"' + (l.name === chosen ? ' selected' : '') + '>' +
    esc(l.name) + '</option>').join('');
  return '<div class="card ic-keep"><h2>' + esc(t('v112.keep.title')) + '</h2>' +
    icSwitch('keep', st.keep, t('v112.keep.keep'), t('v112.keep.hint', { n: fmtNum(st.remembered) }), false) +
    icSwitch('lock', st.lock, t('v112.keep.lock'), '', !layouts.length) +
    '<div class="setting"><div class="txt"><b>' + esc(t('v112.keep.layout')) + '</b></div><select data-ic-lock-layout aria-label="' +
    esc(t('v112.keep.layout')) + '"' + (!layouts.length || ic.busy ? ' disabled' : '') + '>' + options + '</select></div></div>';
}

function icSortCard() {
  const list = state.monitors || [];
  const current = icArrangeMonitor();
  const monitors = list.map((m) => '<option value="' + esc(m.stableId) + '"' + (m.stableId === current ? ' selected' : '') + '>' +
    esc(monLabel(m)) + '</option>').join('');
  const choice = (key, value, pairs) => '<select data-ic-arrange="' + key + '" aria-label="' + esc(t('v112.sort.' + key)) + '">' +
    pairs.map(([v, label]) => '<option value="' + v + '"' + (v === value ? ' selected' : '') + '>' + esc(label) + '</option>').join('') +
    '</select>';
  return '<div class="card ic-sort"><h2>' + esc(t('v112.sort.title')) + '</h2><div class="row ic-sort-row">' +
    '<select data-ic-arrange="monitor" aria-label="' + esc(t('common.monitor')) + '">' + monitors + '</select>' +
    '<label>' + esc(t('v112.sort.order')) + ' ' + choice('order', ic.arrange.order, [['name', t('v112.sort.byName')], ['type', t('v112.sort.byType')]]) + '</label>' +
    '<label>' + esc(t('v112.sort.side')) + ' ' + choice('side', ic.arrange.side, [['left', t('v112.sort.left')], ['right', t('v112.sort.right')]]) + '</label>' +
    icBtn('sort', t('v112.sort.go'), list.length ? '' : ' disabled') + '</div></div>';
}

function icAlsoCard() {
  return '<div class="card ic-also"><h2>' + esc(t('v112.also.title')) + '</h2><ul class="sub">' +
    '<li>' + esc(t('v112.also.hotkeys')) + '</li><li>' + esc(t('v112.also.tray')) + '</li>' +
    '<li><code>Tessaly.exe --desktop-icons save</code> · <code>--desktop-icons restore</code></li></ul></div>';
}

PAGES.icons = function () {
  const refresh = '<button type="button" class="btn" data-ic-act="refresh"><span class="i i-refresh" aria-hidden="true"></span>' +
    esc(t('common.refresh')) + '</button>';
  const top = head('v112.title', t('v112.subtitle'), refresh);
  if (liveOnly()) return top + emptyCard(t('common.windowsOnly'));
  if (!ic.st) {
    if (!ic.loading) setTimeout(icLoad, 0);
    return top + emptyCard(t('v112.reading'));
  }
  const st = ic.st;
  return top + icStatusCards(st) + icSaveCard(st) + icLayoutsCard(st) + icKeepCard(st) + icSortCard() + icAlsoCard();
};

function icArrangeAnswer(r) {
  if (!r) return;
  if (r.autoArrange) toast(t('v112.turnOffFirst'), true);
  else if (r.missing > 0) toast(t('v112.movedMissing', { count: Number(r.moved) || 0, missing: fmtNum(r.missing) }));
  else toast(t('v112.moved', { count: Number(r.moved) || 0 }));
}

// One command at a time: every changing control is disabled while it runs; a rejection is an error toast.
async function icRun(work) {
  if (ic.busy) return;
  ic.busy = true;
  render();
  try {
    await work();
  } catch (e) {
    toast(errorOf(e).message, true);
  } finally {
    ic.busy = false;
    await icLoad();
    render();
  }
}

async function icSave() {
  const typed = ic.name.trim();
  const name = typed || t('v112.defaultName', { date: fmtDate(new Date()) });
  const r = await invoke('icons_save', { name });
  toast(t('v112.savedToast', { name: r.name, count: Number(r.icons) || 0 }));
  ic.name = '';
}

async function icOptions(keep, lock, lockLayout) {
  await invoke('icons_set_options', { keep, lock, lockLayout });
  toast(t('common.saved'));
}

document.addEventListener('click', clickGuard(async (ev) => {
  if (state.page !== 'icons') return undefined;
  const btn = ev.target.closest('[data-ic-act]');
  if (!btn || !btn.closest('#main') || btn.disabled) return undefined;
  const name = btn.dataset.icName;
  switch (btn.dataset.icAct) {
    case 'refresh': return icLoad();
    case 'save': return icRun(icSave);
    case 'restore': return icRun(async () => icArrangeAnswer(await invoke('icons_restore', { name })));
    case 'delete':
      if (!(await modal({ text: t('v112.confirmDelete', { name }) }))) return undefined;
      return icRun(async () => {
        await invoke('icons_delete', { name });
        toast(t('v112.deleted', { name }));
      });
    case 'autooff':
      return icRun(async () => {
        await invoke('icons_auto_arrange_off');
        toast(t('v112.autoOffDone'));
      });
    case 'sort':
      return icRun(async () => icArrangeAnswer(await invoke('icons_arrange',
        { monitor: icArrangeMonitor(), order: ic.arrange.order, side: ic.arrange.side })));
    default: return undefined;
  }
}));

document.addEventListener('keydown', (ev) => {
  if (state.page !== 'icons' || ev.key !== 'Enter' || !ev.target || !ev.target.matches || !ev.target.matches('[data-ic-namebox]')) return;
  ev.preventDefault();
  icRun(icSave);
});

document.addEventListener('input', (ev) => {
  const el = ev.target;
  if (state.page === 'icons' && el && el.matches && el.matches('[data-ic-namebox]')) ic.name = el.value;
});

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (state.page !== 'icons' || !el || !el.dataset) return;
  if (el.dataset.icArrange) {
    ic.arrange[el.dataset.icArrange] = el.value;
    return;
  }
  if (el.dataset.icOpt === 'keep') icRun(() => icOptions(el.checked, null, null));
  else if (el.dataset.icOpt === 'lock') {
    const pick = $('[data-ic-lock-layout]');
    icRun(() => icOptions(null, el.checked, el.checked && pick ? pick.value : null));
  } else if (el.dataset.icLockLayout !== undefined) icRun(() => icOptions(null, null, el.value));
});

listen('desktop-icons', (e) => {
  toast(e.payload === 'locked' ? t('v112.putBackLocked') : t('v112.putBack'));
  icLoad();
});

listen('monitors-changed', () => {
  if (state.page === 'icons') icLoad();
  else ic.st = null;
});

window.addEventListener('hashchange', () => {
  if (location.hash === '#icons') icLoad();
});
