// Monitor numbers follow Windows' display numbers or the left-to-right order: the choice on the
// settings page.
'use strict';

const v110BaseSettings = PAGES.settings;
PAGES.settings = function () {
  const base = v110BaseSettings();
  const s = state.settings || {};
  const cur = s.monitorNumbering === 'position' ? 'position' : 'windows';
  const opts = ['windows', 'position'].map((v) => '<option value="' + v + '"' + (v === cur ? ' selected' : '') + '>' +
    esc(t('v110.numbering.' + v)) + '</option>').join('');
  const card = '<div class="card v110-numbering"><h2>' + esc(t('v110.title')) + '</h2>' +
    '<div class="setting"><div class="txt"><b>' + esc(t('v110.numbering')) + '</b><span>' + esc(t('v110.hint')) +
    '</span></div><select data-set-sel="monitorNumbering" aria-label="' + esc(t('v110.numbering')) + '">' + opts +
    '</select></div></div>';
  const anchor = base.indexOf('<div class="card about"');
  if (anchor < 0) return base + card;
  return base.slice(0, anchor) + card + base.slice(anchor);
};

// The numbers change with the choice: once it is saved, the monitors are read again.
document.addEventListener('change', async (ev) => {
  const el = ev.target;
  if (!el || !el.matches || !el.matches('select[data-set-sel="monitorNumbering"]') || !state.settings) return;
  try {
    await saveSettingsNow();
  } catch (e) {
    return;
  }
  await loadMonitors();
  if (typeof m2Load === 'function' && m2.cfg) await m2Load(true);
  render();
});
