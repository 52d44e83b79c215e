// The backup page: export a backup file, preview a file or an automatic backup, import it by merging or
// replacing, and list the automatic backups. Reading, checking and merging happen on the native side.
'use strict';

const bk = { list: null, loading: false, preview: null, src: null, mode: 'merge', busy: false, error: '' };
const BK_CATS = ['windowProfiles', 'displayProfiles', 'hotkeys', 'rules', 'zoneLayouts'];
const BK_FILTER = [{ name: 'Tessaly backup', extensions: ['tsbackup'] }];

function bkCountsText(counts) {
  const c = counts || {};
  const parts = BK_CATS.filter((k) => Number(c[k]) > 0).map((k) => v13Count('v13.bk.n.' + k, Number(c[k])));
  return parts.length ? v13List(parts) : '';
}

function bkSize(bytes) {
  const n = Number(bytes) || 0;
  if (n < 1024) return n + ' B';
  return fmtNumMax1(n / 1024) + ' KB';
}

function fmtNumMax1(x) {
  try {
    return new Intl.NumberFormat(lang, { maximumFractionDigits: 1 }).format(Math.round(x * 10) / 10);
  } catch (e) {
    return String(Math.round(x * 10) / 10);
  }
}

function bkReason(word) {
  const key = 'v13.bk.reason.' + word;
  return Object.prototype.hasOwnProperty.call(I18N.en || {}, key) ? t(key) : String(word);
}

async function bkLoad() {
  if (bk.loading) return;
  bk.loading = true;
  try {
    const list = await invoke('backup_list', {});
    bk.list = Array.isArray(list) ? list : [];
    bk.error = '';
  } catch (e) {
    bk.list = [];
    bk.error = errorOf(e).message;
  } finally {
    bk.loading = false;
  }
  if (state.page === 'backup') render();
}

function bkToday() { return new Date().toISOString().slice(0, 10); }

async function bkExport() {
  const path = await pickSave('Tessaly-' + bkToday() + '.tsbackup', BK_FILTER);
  if (!path) return;
  await call('backup_export', { path }, t('v13.bk.exported')).catch(() => {});
}

async function bkOpenFile() {
  const path = await pickFile([{ name: 'Tessaly backup', extensions: ['tsbackup', 'json'] }]);
  if (!path) return;
  await bkPreview({ path });
}

function bkSrcArgs(src) { return src.path !== undefined ? { path: src.path } : { id: src.id }; }

async function bkPreview(src) {
  let answer;
  try {
    answer = await call('backup_preview', bkSrcArgs(src));
  } catch (e) {
    return;
  }
  bk.preview = answer || {};
  bk.src = src;
  bk.mode = 'merge';
  bkShowSheet();
}

function bkLostCount(p) {
  const d = (p && p.diff) || {};
  let n = 0;
  for (const k of ['windowProfiles', 'displayProfiles', 'rules', 'conditionRules', 'zoneLayouts']) {
    n += d[k] && Array.isArray(d[k].onlyHere) ? d[k].onlyHere.length : 0;
  }
  return n;
}

function bkNames(list) {
  const shown = list.slice(0, 8).map((x) => '<li>' + esc(x) + '</li>');
  if (list.length > 8) shown.push('<li class="more">' + esc(t('v13.bk.more', { count: fmtNum(list.length - 8) })) + '</li>');
  return '<ul class="bk-names">' + shown.join('') + '</ul>';
}

function bkCategory(titleKey, cat, replace) {
  if (!cat) return '';
  const added = Array.isArray(cat.added) ? cat.added : [];
  const changed = Array.isArray(cat.changed) ? cat.changed : [];
  const removed = replace && Array.isArray(cat.onlyHere) ? cat.onlyHere : [];
  const same = Number(cat.unchanged) || 0;
  if (!added.length && !changed.length && !removed.length && !same) return '';
  let out = '<div class="bk-cat" data-bk-cat="' + esc(titleKey) + '"><h3>' + esc(t(titleKey)) + '</h3>';
  if (added.length) out += '<div class="bk-list bk-added"><b>' + esc(t('v13.bk.added')) + '</b>' + bkNames(added) + '</div>';
  if (changed.length) out += '<div class="bk-list bk-changed"><b>' + esc(t('v13.bk.changed')) + '</b>' + bkNames(changed) + '</div>';
  if (removed.length) out += '<div class="bk-list bk-removed"><b>' + esc(t('v13.bk.removed')) + '</b>' + bkNames(removed) + '</div>';
  if (same) out += '<p class="sub">' + esc(t('v13.bk.same', { count: fmtNum(same) })) + '</p>';
  return out + '</div>';
}

function bkSheetMarkup() {
  const p = bk.preview || {};
  const replace = bk.mode === 'replace';
  const meta = [p.fileName];
  if (p.createdAt) meta.push(fmtDate(p.createdAt));
  if (p.appVersion) meta.push('Tessaly ' + p.appVersion);
  let out = '<p class="bk-meta">' + esc(meta.filter((x) => x).join(' · ')) + '</p>';
  if (Number(p.formatVersion) === 0) out += '<p class="note bk-legacy">' + esc(t('v13.bk.legacy')) + '</p>';
  const counts = bkCountsText(p.counts);
  out += '<p class="bk-summary">' + esc(counts ? t('v13.bk.willImport', { list: counts }) : t('v13.bk.nothing')) + '</p>';
  out += '<div class="bk-modes" role="radiogroup" aria-label="' + esc(t('v13.bk.mode')) + '">';
  for (const [mode, label, hint] of [['merge', 'v13.bk.merge', 'v13.bk.mergeHint'], ['replace', 'v13.bk.replace', 'v13.bk.replaceHint']]) {
    out += '<label class="bk-mode' + (bk.mode === mode ? ' on' : '') + '"><input type="radio" name="bk-mode" value="' +
      mode + '" data-bk-mode="' + mode + '"' + (bk.mode === mode ? ' checked' : '') + '><span><b>' + esc(t(label)) +
      '</b><span class="sub">' + esc(t(hint)) + '</span></span></label>';
  }
  out += '</div>';
  const lost = bkLostCount(p);
  if (replace && lost) out += '<p class="warn bk-lost">' + esc(t('v13.bk.lost', { count: lost })) + '</p>';
  const d = p.diff || {};
  out += bkCategory('nav.wprofiles', d.windowProfiles, replace);
  out += bkCategory('tray.profiles', d.displayProfiles, replace);
  out += bkCategory('nav.rules', d.rules, replace);
  if (d.conditionRules) out += bkCategory('v14.cr.title', d.conditionRules, replace);
  out += bkCategory('win.zones', d.zoneLayouts, replace);
  const hk = Array.isArray(d.hotkeysChanged) ? d.hotkeysChanged : [];
  if (hk.length) {
    out += '<div class="bk-cat" data-bk-cat="nav.hotkeys"><h3>' + esc(t('nav.hotkeys')) + '</h3>' +
      '<div class="bk-list bk-changed"><b>' + esc(t('v13.bk.changed')) + '</b>' + bkNames(hk.map(actLabel)) + '</div></div>';
  }
  out += '<p class="note bk-safety"><span class="i i-shield" aria-hidden="true"></span>' + esc(t('v13.bk.safety')) + '</p>';
  out += '<div class="row end"><button type="button" class="btn" data-bk="cancel">' + esc(t('common.cancel')) +
    '</button><button type="button" class="btn primary" data-bk="import"' + (bk.busy ? ' disabled aria-busy="true"' : '') +
    '>' + esc(t(replace ? 'v13.bk.doReplace' : 'v13.bk.doMerge')) + '</button></div>';
  return out;
}

function bkShowSheet() { v13Sheet(t('v13.bk.importTitle'), bkSheetMarkup()); }

async function bkImport() {
  if (!bk.src || bk.busy) return;
  const src = bk.src;
  const mode = bk.mode;
  if (mode === 'replace') {
    const yes = await modal({ text: t('v16.bk.replaceAsk', { count: bkLostCount(bk.preview) }), ok: t('v13.bk.doReplace') });
    if (!yes || bk.src !== src || !$('#sheet').open) return;
  }
  bk.busy = true;
  const btn = document.querySelector('#sheet-body [data-bk="import"]');
  if (btn) {
    btn.disabled = true;
    btn.setAttribute('aria-busy', 'true');
  }
  try {
    const stored = await invoke('backup_import', Object.assign(bkSrcArgs(src), { mode }));
    if (stored && typeof stored === 'object') state.settings = stored;
    toast(t('v13.bk.imported'));
    const sh = $('#sheet');
    if (sh.open) sh.close();
    applyLook();
  } catch (e) {
    toast(errorOf(e).message, true);
  } finally {
    bk.busy = false;
    bk.preview = null;
    bk.src = null;
    bk.list = null;
    await bkLoad();
    render();
  }
}

PAGES.backup = function () {
  if (bk.list === null && !bk.loading) setTimeout(bkLoad, 0);
  let body;
  if (bk.list === null) body = '<div class="empty" aria-busy="true">' + esc(t('mon2.loading')) + '</div>';
  else if (bk.error) {
    body = '<div class="alert" role="alert"><b>' + esc(t('v16.loadFailed')) + '</b><p>' + esc(bk.error) +
      '</p><button type="button" class="btn primary" data-bk="retry">' + esc(t('v16.retry')) + '</button></div>';
  } else if (!bk.list.length) body = '<div class="empty">' + esc(t('v13.bk.autoEmpty')) + '</div>';
  else {
    body = '<div class="list">' + bk.list.map((b) => {
      const counts = bkCountsText(b.counts) || t('v13.bk.nothingShort');
      return '<div class="item bk-item"><span class="i i-archive" aria-hidden="true"></span><div class="grow">' +
        '<div class="t">' + esc(fmtDate(b.createdAt)) + ' <span class="pill">' + esc(bkReason(b.reason)) + '</span></div>' +
        '<div class="s">' + esc(counts + ' · ' + bkSize(b.size)) + '</div></div>' +
        '<button type="button" class="btn sm" data-bk-restore="' + esc(b.id) + '">' + esc(t('v13.bk.restore')) + '</button></div>';
    }).join('') + '</div>';
  }
  return head('v13.bk.title', t('v13.bk.subtitle')) +
    '<div class="grid grid-2"><div class="card"><h2>' + esc(t('v13.bk.exportTitle')) + '</h2><p class="sub">' +
    esc(t('v13.bk.exportHint')) + '</p><div class="row"><button type="button" class="btn primary" data-bk="export">' +
    esc(t('v13.bk.export')) + '</button></div></div>' +
    '<div class="card"><h2>' + esc(t('v13.bk.importCard')) + '</h2><p class="sub">' + esc(t('v13.bk.importHint')) +
    '</p><div class="row"><button type="button" class="btn" data-bk="open">' + esc(t('v13.bk.open')) +
    '</button></div></div></div>' +
    '<div class="card bk-auto"><div class="card-head"><div><h2>' + esc(t('v13.bk.autoTitle')) + '</h2><p class="sub">' +
    esc(t('v13.bk.autoHint')) + '</p></div><button type="button" class="btn icon ghost" data-bk="refresh" aria-label="' +
    esc(t('common.refresh')) + '" title="' + esc(t('common.refresh')) + '"><span class="i i-refresh" aria-hidden="true"></span></button></div>' +
    body + '</div>';
};

document.addEventListener('click', clickGuard(async (ev) => {
  const el = ev.target.closest('button');
  if (!el) return;
  if (el.dataset.bkRestore !== undefined) return bkPreview({ id: el.dataset.bkRestore });
  switch (el.dataset.bk) {
    case 'export': return bkExport();
    case 'open': return bkOpenFile();
    case 'refresh':
    case 'retry':
      bk.list = null;
      bk.error = '';
      render();
      return bkLoad();
    case 'cancel':
      bk.preview = null;
      bk.src = null;
      $('#sheet').close();
      return;
    case 'import': return bkImport();
  }
}));

document.addEventListener('change', (ev) => {
  const el = ev.target;
  if (!el || !el.dataset || !el.dataset.bkMode || !bk.preview) return;
  bk.mode = el.dataset.bkMode === 'replace' ? 'replace' : 'merge';
  bkShowSheet();
});
